"""Checks that every compile command of a build has Debian's hardening
flags (dpkg-buildflags with hardening=+all), in an order that leaves them
in force. Prints the objects that lack one, and fails.
usage: compile_flags_check.py compile_commands.json"""
import json
import shlex
import sys

WANTED = ["-fstack-protector-strong", "-fstack-clash-protection", "-fcf-protection", "-D_FORTIFY_SOURCE=2"]


def missing_flags(arguments):
    """The wanted flags that are absent or undone by a later flag."""
    missing = []
    for flag in WANTED:
        if flag not in arguments:
            missing.append(flag)
            continue
        after = arguments[len(arguments) - 1 - arguments[::-1].index(flag) + 1:]
        undoing = {"-fstack-protector-strong": ("-fno-stack-protector", "-fstack-protector"),
                   "-fstack-clash-protection": ("-fno-stack-clash-protection",),
                   "-fcf-protection": ("-fcf-protection=none",),
                   "-D_FORTIFY_SOURCE=2": ("-U_FORTIFY_SOURCE", "-O0")}[flag]
        if any(argument in undoing for argument in after):
            missing.append(flag + " (undone later)")
    return missing


def main():
    with open(sys.argv[1], encoding="utf-8") as file:
        commands = json.load(file)
    if not commands:
        sys.exit("no compile commands")
    failed = False
    for entry in commands:
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        missing = missing_flags(arguments)
        if missing:
            failed = True
            print(f"{entry['file']}: {' '.join(missing)}")
    sys.exit(1 if failed else 0)


main()
