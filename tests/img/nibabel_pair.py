"""Independent Analyze 7.5 reader and writer for the img tests (nibabel).

  nibabel_pair.py read  <header path> <report path>
      writes "shape" (all dimensions), "zooms" (the first three), "bitpix", "datatype", "glmin", "glmax", "descrip" and "data"
      lines (data in file order: x fastest) to the report.
  nibabel_pair.py write <header path> <byte order < or >> <bits 8 or 16> <nx> <ny> <nz>
                  <sx> <sy> <sz> <values in file order...>
"""
import sys

import nibabel as nib
import numpy as np


def read(header_path, report_path):
    img = nib.AnalyzeImage.from_filename(header_path)
    hdr = img.header
    data = np.asanyarray(img.dataobj)
    lines = [
        "shape " + " ".join(str(int(n)) for n in data.shape),
        "zooms " + " ".join(repr(float(z)) for z in hdr.get_zooms()[:3]),
        "bitpix %d" % int(hdr["bitpix"]),
        "datatype %d" % int(hdr["datatype"]),
        "glmin %d" % int(hdr["glmin"]),
        "glmax %d" % int(hdr["glmax"]),
        "descrip " + hdr["descrip"].item().decode("latin-1"),
        "data " + " ".join(str(int(v)) for v in data.flatten(order="F")),
    ]
    with open(report_path, "w") as out:
        out.write("\n".join(lines) + "\n")


def write(header_path, order, bits, nx, ny, nz, sx, sy, sz, values):
    dtype = np.uint8 if bits == 8 else np.int16
    data = np.array(values, dtype=dtype).reshape((nx, ny, nz), order="F")
    hdr = nib.AnalyzeHeader(endianness=order)
    hdr.set_data_dtype(dtype)
    hdr.set_data_shape(data.shape)
    hdr.set_zooms((sx, sy, sz))
    img = nib.AnalyzeImage(data, affine=None, header=hdr)
    img.to_filename(header_path)


def main(argv):
    if argv[1] == "read":
        read(argv[2], argv[3])
    elif argv[1] == "write":
        nx, ny, nz = (int(v) for v in argv[5:8])
        sx, sy, sz = (float(v) for v in argv[8:11])
        write(argv[2], argv[3], int(argv[4]), nx, ny, nz, sx, sy, sz, [int(v) for v in argv[11:]])
    else:
        raise SystemExit("unknown command " + argv[1])


if __name__ == "__main__":
    main(sys.argv)
