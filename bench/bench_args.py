"""The options of the bench scripts' command lines, taken out of the argument
list one flag at a time; what is left is the script's own (the tool to run,
its switches)."""


def take(args, flag, default=None, many=False):
    """Removes every `flag VALUE` pair from the list `args`; returns the values
    in order when `many`, else the last one (or `default` when there is none)."""
    vals = []
    while flag in args:
        k = args.index(flag)
        vals.append(args[k + 1])
        del args[k:k + 2]
    return vals if many else (vals[-1] if vals else default)
