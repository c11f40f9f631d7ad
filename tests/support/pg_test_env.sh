#!/usr/bin/env bash
# Runs a command against a throw-away PostgreSQL server of its own, its PG* variables set,
# and drops the server afterwards:
#   tests/support/pg_test_env.sh COMMAND [ARGUMENTS...]
# pg_virtualenv run as root names its cluster "regress" under /etc/postgresql and refuses a
# second one; with -t the cluster lives in a temporary folder of its own, on a port that
# nothing listens on, so that any number of runs (CI beside a developer's run) go on side
# by side.
set -euo pipefail

# A free port: the one the kernel gives a socket bound to port 0, then closed.
port=$(python3 -c 'import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])')
PGPORT=$port exec pg_virtualenv -t "$@"
