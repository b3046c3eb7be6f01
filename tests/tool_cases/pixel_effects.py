"""zk pixelmask and pixelsort: their help and option checks."""

COMMANDS = ("pixelmask", "pixelsort")
