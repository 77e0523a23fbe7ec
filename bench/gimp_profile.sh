# Sourced by the benchmarks that run GIMP in batch mode: a scratch folder
# `work` (removed at exit), the grey image to time (the first argument, or a
# generated 3000 x 3000 scene of four ellipses) as an absolute `image`, and a
# GIMP profile of its own in `work`, as the host tests make one, with
# `envs`, the environment every GIMP and install command runs in.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
image=${1:-}
if [ -z "$image" ]; then
  python3 data/make_samples.py "$work" bench_3000
  image=$work/bench_3000.pgm
fi
image=$(cd "$(dirname "$image")" && pwd)/$(basename "$image")

profile=$work/profile
for sub in brushes dynamics gradients palettes patterns tool-presets mypaint-brushes plug-ins; do
  mkdir -p "$profile/config/GIMP/2.10/$sub"
done
envs=(env -u GIMP2_DIRECTORY -u LANGUAGE HOME="$profile" XDG_CONFIG_HOME="$profile/config"
      XDG_CACHE_HOME="$profile/cache" XDG_DATA_HOME="$profile/data" XDG_RUNTIME_DIR="$profile" LC_ALL=C
      DBUS_SESSION_BUS_ADDRESS=disabled: DISPLAY=)
