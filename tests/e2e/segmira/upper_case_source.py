#!/usr/bin/env python3
"""Copies a training source with one subject's extensions in upper case.

    upper_case_source.py SOURCE TARGET NAME

TARGET gets every file of SOURCE; those of subject NAME (NAME.brain.img/.hdr,
NAME.label.img/.hdr) as NAME.brain.IMG/.HDR and NAME.label.IMG/.HDR. The training takes its
other subjects in the folder's order: the copy lists them in the order SOURCE does (files made
in the listed order, or in the reverse one where the file system lists the newest first), or
the script fails.
"""
import os
import shutil
import sys


def upper_name(name, subject):
    stem, dot, extension = name.rpartition(".")
    if stem in (subject + ".brain", subject + ".label"):
        return stem + dot + extension.upper()
    return name


def others(names, subject):
    return [n.lower() for n in names if n.lower().endswith(".brain.hdr")
            and not n.startswith(subject + ".")]


def main():
    source, target, subject = sys.argv[1:4]
    listed = os.listdir(source)
    for order in (listed, list(reversed(listed))):
        shutil.rmtree(target, ignore_errors=True)
        os.makedirs(target)
        for name in order:
            shutil.copyfile(os.path.join(source, name),
                            os.path.join(target, upper_name(name, subject)))
        if others(os.listdir(target), subject) == others(listed, subject):
            return 0
    print("the copy %s cannot list the subjects in the order of %s" % (target, source))
    return 1


if __name__ == "__main__":
    sys.exit(main())
