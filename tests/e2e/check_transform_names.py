#!/usr/bin/python3
"""Checks the file names a saved ".rgl" and ".warp" record for their standard and reslice files.

    check_transform_names.py RGL WARP STANDARD_FILE RESLICE_FILE

The names are 128-byte fields: in a ".rgl" record at bytes 128 and 296, in a ".warp" header at
bytes 12 and 184.
"""
import sys


def main():
    rgl, warp, standard, reslice = sys.argv[1:5]
    for path, offsets in ((rgl, (128, 296)), (warp, (12, 184))):
        with open(path, 'rb') as f:
            record = f.read()
        names = tuple(record[o:o + 128].split(b'\0')[0].decode() for o in offsets)
        if names != (standard, reslice):
            sys.exit('%s names %s, expected %s' % (path, names, (standard, reslice)))
    print('the saved transforms name %s and %s' % (standard, reslice))


if __name__ == '__main__':
    main()
