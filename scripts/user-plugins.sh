# Sourced by install-user.sh and uninstall-user.sh: the personal plug-in
# folder of GIMP 2.10, the one GIMP itself uses. $GIMP2_DIRECTORY when set
# (relative to the home folder unless absolute), else
# $XDG_CONFIG_HOME/GIMP/2.10 (XDG_CONFIG_HOME defaulting to ~/.config).
user_plugins() {
  local profile
  if [ -n "${GIMP2_DIRECTORY:-}" ]; then
    profile=$GIMP2_DIRECTORY
    # GIMP reads a relative GIMP2_DIRECTORY from the home folder.
    case $profile in /*) ;; *) profile=$HOME/$profile ;; esac
  else
    profile=${XDG_CONFIG_HOME:-$HOME/.config}/GIMP/2.10
  fi
  echo "$profile/plug-ins"
}
