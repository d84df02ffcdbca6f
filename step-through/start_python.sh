# Starts the command given, a Python script of the step-through page's, with
# Ctrl-C (SIGINT) ignored: Python, started so, leaves it ignored rather than
# turning it into a KeyboardInterrupt, which a Ctrl-C that comes while it
# starts, before the script's first line sets a handler of its own, would
# end in a traceback. The script sets its handler first thing.
#
#     sh start_python.sh python3 stale_page.py ...
trap '' INT
exec "$@"
