#!/usr/bin/env bash
# cases_command.sh ZK FFMPEG FFPROBE SOURCE_DIR WORK_DIR: the tool as a user
# meets it, one table of cases (tool_cases.py): outputs, timing, option
# checks, reasons, scale, no shell, help, and the guide's option reference.
set -euo pipefail
exec /usr/bin/python3 "$(dirname "$0")/tool_cases.py" "$@"
