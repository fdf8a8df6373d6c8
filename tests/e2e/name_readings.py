#!/usr/bin/env python3
"""One reading of every name, the same answer in every program.

    name_readings.py BUILD_DIR [QUADREL_DATA SEGMENTATION_SAMPLES MODEL]

Runs quadrel, segmira-gmm, segmira and runvane (with the real segmira as its module) on names
that mean something other than they look, in the roles they apply to (input, output, -g, --rgl,
--warp, runvane's outputs and intermediates, the training folder, the model folder): link loops and links to themselves, a link at either
file of a pair into another pair, a link to a name of another format, links to the lock files
of a live training and of a run's temporary folder, a user's file at a lock name, inputs named
like this run's temporaries, inputs that lead nowhere or whose header serves two images, a
model's stage file that leads nowhere, the training's lock as a link, and the odd names every
program refuses. In every program and role the case applies to: status 1, the one sentence of
the name reading that names the case, and every file of the work folder (hidden ones included)
as it was, compared by checksums, links by their targets. Refusals come before any work, so the
input files need hold no volume.

Given the end-to-end fixtures' data, it then runs the programs on names kept as users keep them,
which every program reads: input pairs kept by a content store (each half a link into its own
folder under its own stem, relative or absolute, in every input role of quadrel, in
segmira-gmm and segmira), links to store keys that say no format, a user's file without a volume
extension beside an input pair and beside an output, and an upper-case pair and an annexed pair
in runvane's testing folder: status 0, the outputs byte for byte those of the run on plain
copies, and every other entry of the work folder as it was.
"""
import fcntl
import gzip
import hashlib
import os
import shutil
import stat
import subprocess
import sys
import tempfile

# The helper beside it is imported without writing compiled files into the source tree.
sys.dont_write_bytecode = True
import patience  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
# The fixtures' data for the readings that work: quadrel's sample folder, the segmentation
# samples and their model.
FIXTURES = [os.path.abspath(a) for a in sys.argv[2:5]]
QUADREL = os.path.join(BUILD, "quadrel", "quadrel")
GMM = os.path.join(BUILD, "segmentation", "segmira-gmm")
PLAIN = os.path.join(BUILD, "segmentation", "segmira")
RUNVANE = os.path.join(BUILD, "runvane", "runvane")
STANDIN = os.path.join(BUILD, "tests", "runvane", "runvane_standin")

failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def snapshot(root):
    """Every entry below root (hidden ones included): kind, mode and checksum or link target."""
    entries = {}
    for folder, dirs, files in os.walk(root, followlinks=False):
        for name in dirs + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            key = os.path.relpath(path, root)
            if stat.S_ISLNK(info.st_mode):
                entries[key] = "link " + os.readlink(path)
            elif stat.S_ISDIR(info.st_mode):
                entries[key] = "dir"
            elif stat.S_ISREG(info.st_mode):
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
                entries[key] = "file %o %s" % (stat.S_IMODE(info.st_mode), digest)
            else:
                entries[key] = "other"
    return entries


def write(path, text="data"):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def link(path, target):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    os.symlink(target, path)


def pair(stem):
    write(stem + ".img", "image of " + stem)
    write(stem + ".hdr", "header of " + stem)


class Work:
    """A fresh work folder: inputs in.img/in.hdr, an atlas pair, an empty model folder, the
    output folder o/, and for runvane its program folder with segmira.exec beside it."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="name_readings.")
        self.logs = tempfile.mkdtemp(prefix="name_readings_logs.")
        os.chdir(self.root)
        pair("in")
        pair("atlas")
        pair("labels")
        os.makedirs("model/appearance")
        os.makedirs("o")
        os.makedirs("tmp")
        os.makedirs("testing")
        pair("testing/s")
        os.makedirs("out")
        os.makedirs("rtmp")
        bin_dir = os.path.join(self.logs, "bin")
        os.makedirs(bin_dir)
        shutil.copy(RUNVANE, os.path.join(bin_dir, "runvane"))
        os.symlink(PLAIN, os.path.join(bin_dir, "segmira.exec"))
        os.symlink(STANDIN, os.path.join(bin_dir, "Calvex.exec"))
        with open(os.path.join(bin_dir, "config.txt"), "w") as f:
            f.write(os.path.join(self.root, "model") + "\nSEGMIRA 1 .\n")
        # With skull stripping (the stand-in) first: segmira reads its intermediate output.
        with open(os.path.join(bin_dir, "stripped.txt"), "w") as f:
            f.write(os.path.join(self.root, "model") + "\nSKULL_STRIP 1 .\nSEGMIRA 1 .\n")
        self.runvane = os.path.join(bin_dir, "runvane")
        self.config = os.path.join(bin_dir, "config.txt")
        self.stripped = os.path.join(bin_dir, "stripped.txt")

    def close(self):
        os.chdir("/")
        shutil.rmtree(self.root, ignore_errors=True)
        shutil.rmtree(self.logs, ignore_errors=True)


# The programs, each with how it names its output (stem: without the extension) and how it is
# run with an output name, an input name, or (for the segmentation programs) a model folder.
def quadrel(output="o/m.img", inputs="in.img", extra=()):
    return [QUADREL, "-i", inputs, "--atlas", "atlas.img", "--atlaslabels", "labels.img",
            "-o", output, "--tempdirbase", "tmp"] + list(extra)


def segmentation(program):
    def command(output="o/m.img", inputs="in.img", extra=()):
        return [program, inputs, output, "-m", "model"] + list(extra)
    return command


def runvane(output=None, inputs=None, extra=(), config=None):
    # runvane takes relative names from its own folder: the work folder's are given whole.
    return [WORK.runvane, config or WORK.config] + [os.path.join(WORK.root, d)
                                                    for d in ("testing", "out", "rtmp")]


PROGRAMS = {
    "quadrel": (quadrel, "o/m"),
    "segmira-gmm": (segmentation(GMM), "o/m"),
    "segmira": (segmentation(PLAIN), "o/m"),
    "runvane": (runvane, "out/s_OUT"),
}


def run(argv):
    result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL, timeout=patience.remaining())
    return result.returncode, result.stdout.decode("utf-8", "replace")


def try_case(label, program, prepare, argv_of, said):
    """Prepares a fresh work folder, runs the program, and checks status 1, the sentence and an
    unchanged folder."""
    global WORK
    WORK = Work()
    try:
        held = prepare(PROGRAMS[program][1])
        before = snapshot(WORK.root)
        status, output = run(argv_of(PROGRAMS[program][0], PROGRAMS[program][1]))
        after = snapshot(WORK.root)
        if hasattr(held, "close"):  # a live run's lock, held until the program ended
            held.close()
        where = "%s / %s" % (label, program)
        if isinstance(said, dict):  # a program whose own check comes first says it its way
            said = said.get(program, said["others"])
        if status != 1:
            fail("%s: status %d\n%s" % (where, status, output))
        if said not in output:
            fail("%s: no line with %r\n%s" % (where, said, output))
        if before != after:
            changed = sorted(k for k in set(before) | set(after) if before.get(k) != after.get(k))
            fail("%s: the folder changed: %s" % (where, ", ".join(changed)))
    finally:
        WORK.close()


def output_named(name_of):
    """An argv maker whose output is name_of(stem) (runvane forms its own)."""
    return lambda command, stem: command(output=name_of(stem))


def input_named(name):
    return lambda command, stem: command(inputs=name)


def live_training_lock():
    """tr/training-run.lock of a live training: the mark written and held (flock)."""
    write("tr/training-run.lock",
          "A training run is writing this training directory, or its run did not complete.\n"
          "Train into it again before assembling a model from it.\n")
    held = open("tr/training-run.lock")
    fcntl.flock(held, fcntl.LOCK_EX)
    return held


def held_folder_lock():
    """A run's temporary folder with its lock file."""
    write("tmp/neurakitAB12cd/.held-by-run", "")
    return None


ALL = ("quadrel", "segmira-gmm", "segmira", "runvane")
SEGMENTERS = ("segmira-gmm", "segmira")
NOT_RUNVANE = ("quadrel", "segmira-gmm", "segmira")


# runvane refuses anything but a regular file at a name it forms before it reads where it leads.
def link_at_runvane_name(others):
    return {"others": others,
            "runvane": "not a file; runvane writes its outputs only as files of their own"}


def loop(stem):
    link(stem + ".img", os.path.basename(stem) + "2.img")
    link(stem + "2.img", os.path.basename(stem) + ".img")


CASES = [
    # (label, programs, prepare(stem) -> held or None, argv maker, sentence)
    ("an output that is a link loop", ALL, loop,
     output_named(lambda s: s + ".img"),
     link_at_runvane_name("is a link loop, which leads to no file")),
    ("an output that is a link to itself", ALL,
     lambda s: link(s + ".img", os.path.basename(s) + ".img"),
     output_named(lambda s: s + ".img"),
     link_at_runvane_name("is a link loop, which leads to no file")),
    ("the image a link into another pair", ALL,
     lambda s: (pair("other/real"), link(s + ".img", os.path.abspath("other/real.img"))),
     output_named(lambda s: s + ".img"),
     link_at_runvane_name("the two files of a pair must lead into one pair")),
    ("the header a link into another pair", ALL,
     lambda s: (pair("other/real"), link(s + ".hdr", os.path.abspath("other/real.hdr"))),
     output_named(lambda s: s + ".img"),
     link_at_runvane_name("the two files of a pair must lead into one pair")),
    ("an image linked to its compressed name", ALL,
     lambda s: (write(s + ".img.gz", "compressed"), link(s + ".img", os.path.basename(s) + ".img.gz")),
     output_named(lambda s: s + ".img"),
     link_at_runvane_name("a name of another format (.img.gz)")),
    ("an output linked to a live training's lock", ALL,
     lambda s: (link(s + ".img", os.path.abspath("tr/training-run.lock")), live_training_lock())[1],
     output_named(lambda s: s + ".img"), "the lock file of a training run in"),
    ("an output linked to a run's temporary folder lock", ALL,
     lambda s: (held_folder_lock(), link(s + ".img", os.path.abspath("tmp/neurakitAB12cd/.held-by-run")))[0],
     output_named(lambda s: s + ".img"), "the lock file of the temporary folder"),
    ("a -g output that is a link loop", ("segmira-gmm",), lambda s: loop("o/g"),
     lambda command, stem: command(extra=["-g", "o/g.img"]), "is a link loop"),
    ("an --rgl output linked to a live training's lock", ("quadrel",),
     lambda s: (link("o/t.rgl", os.path.abspath("tr/training-run.lock")), live_training_lock())[1],
     lambda command, stem: command(extra=["--rgl", "o/t.rgl"]),
     "the lock file of a training run in"),
    ("a --warp output that is a link to itself", ("quadrel",),
     lambda s: link("o/t.warp", "t.warp"), lambda command, stem: command(extra=["--warp", "o/t.warp"]),
     "is a link loop"),
    ("an intermediate linked to a live training's lock", ("runvane",),
     lambda s: (link("rtmp/s_OUT_SKULL_STRIP_Image.img", os.path.abspath("tr/training-run.lock")),
                live_training_lock())[1],
     lambda command, stem: runvane(config=WORK.stripped), "the lock file of a training run in"),
    ("a user's file at the output's lock name", NOT_RUNVANE,
     lambda s: write(os.path.join(os.path.dirname(s), "." + os.path.basename(s) + ".img.lock"),
                     "the user's list"),
     output_named(lambda s: s + ".img"), "which no lock file of a run does"),
    ("a user's file at runvane's lock name of its output", ("runvane",),
     lambda s: write("out/.s_OUT.img.runvane.lock", "the user's list"),
     output_named(lambda s: s), "which no lock file of a run does"),
    ("an input named like a temporary of the output", NOT_RUNVANE,
     lambda s: pair("o/.m.part-1-2"), input_named("o/.m.part-1-2.img"),
     "has the shape of a temporary of"),
    ("an input linked to a name like a temporary of the output", NOT_RUNVANE,
     lambda s: (pair("o/.m.part-1-2"), link("sub.img", "o/.m.part-1-2.img"),
                link("sub.hdr", "o/.m.part-1-2.hdr")),
     input_named("sub.img"), "has the shape of a temporary of"),
    ("an input that leads nowhere", NOT_RUNVANE,
     lambda s: link("gone.img", "elsewhere/gone.img"), input_named("gone.img"),
     "which does not exist"),
    ("an input that leads nowhere, in the testing folder", ("runvane",),
     lambda s: (os.remove("testing/s.img"), link("testing/s.img", "gone.img")),
     output_named(lambda s: s), "which does not exist"),
    ("an input header that serves two images", NOT_RUNVANE,
     lambda s: (pair("two"), write("two.img.gz", "compressed")), input_named("two.hdr"),
     "serves two images"),
    ("a model's stage file that leads nowhere", ("segmira-gmm", "segmira", "runvane"),
     lambda s: link("model/appearance/clf1", "clf1.gone"), output_named(lambda s: s + ".img"),
     "clf1 leads to"),
]

# Odd names every program refuses as an output (runvane forms its own output names).
ODD_NAMES = [
    ("o/x.", "a file name cannot end with '.'"),
    ("o/.img", "a file name needs a base name before its extension"),
    ("o/ lead.img", "file names starting or ending with a blank"),
    ("o/sp .img", "file names starting or ending with a blank"),
    ("o/trail.img ", "file names starting or ending with a blank"),
    ("o/a\\b.img", "file names holding '\\' are not supported here"),
    ("o/mask.gz", "does not say what it compresses"),
    ("o/x.hdr.gz", "only images are read and written compressed"),
    ("o/img", "is only the extension of a file format"),
]


# Readings that work: names kept as users keep them read as the plain files are. Each row runs a
# program on its inputs kept one way (annexed pairs: each half a link into a content store,
# two folders and two stems, relative or absolute; links to store keys that say no format;
# plain files without a volume extension beside a pair or an output; upper-case pairs in
# runvane's testing folder) and requires status 0, outputs byte for byte those of the run on
# plain copies, and every other entry of the work folder (hidden ones included) as it was.
# The data are the end-to-end fixtures' (quadrel's sample subject and atlas, the segmentation
# samples and model); quadrel registers at warp order 2.
QUADREL_FAST = ["--warplevel", "2", "--linconv", "1"]


def copy(source, target):
    os.makedirs(os.path.dirname(target) or ".", exist_ok=True)
    shutil.copyfile(source, target)


def store_key(data, name, backend):
    """A content store's key for data kept as name: MD5E-s<size>--<md5><extensions of name>, or
    SHA256-s<size>--<sha256>, which says no format."""
    if backend == "SHA256":
        return "SHA256-s%d--%s" % (len(data), hashlib.sha256(data).hexdigest())
    base = os.path.basename(name)
    return "MD5E-s%d--%s%s" % (len(data), hashlib.md5(data).hexdigest(), base[base.index("."):])


def annex(source_pair, stem, absolute, backend="MD5E", gzip_image=False):
    """stem.img (or stem.img.gz) and stem.hdr as a content store keeps them: each half a link to
    .git/annex/objects/<a>/<b>/<key>/<key> (two folders, two stems), relative or absolute."""
    for source, name in ((source_pair + ".img", stem + (".img.gz" if gzip_image else ".img")),
                         (source_pair + ".hdr", stem + ".hdr")):
        with open(source, "rb") as f:
            data = f.read()
        if name.endswith(".gz"):
            data = gzip.compress(data, mtime=0)
        key = store_key(data, name, backend)
        store = os.path.join(".git", "annex", "objects", key[-6:-4], key[-4:-2], key, key)
        os.makedirs(os.path.dirname(store), exist_ok=True)
        with open(store, "wb") as f:
            f.write(data)
        target = os.path.abspath(store) if absolute else os.path.relpath(
            store, os.path.dirname(name) or ".")
        link(name, target)


def plain_pair(source_pair, stem):
    copy(source_pair + ".img", stem + ".img")
    copy(source_pair + ".hdr", stem + ".hdr")


def added_outputs(before, after, outputs, label):
    """Every entry of before is in after as it was; after adds only the outputs."""
    changed = sorted(k for k in before if after.get(k) != before[k])
    added = sorted(set(after) - set(before))
    if changed:
        fail("%s: entries changed: %s" % (label, ", ".join(changed)))
    extra = [k for k in added if k not in outputs]
    if extra:
        fail("%s: entries added besides the outputs: %s" % (label, ", ".join(extra)))


def same_bytes(a, b):
    with open(a, "rb") as f, open(b, "rb") as g:
        return f.read() == g.read()


def reading_row(label, prepare, argv, outputs, reference):
    """Runs argv in a fresh work folder after prepare(); status 0, the outputs (names relative to
    the work folder) the bytes of reference's (a dict name -> path), the rest as it was."""
    global WORK
    WORK = Work()
    try:
        prepare()
        before = snapshot(WORK.root)
        status, output = run(argv())
        after = snapshot(WORK.root)
        print("read as the plain copies are: " + label)
        if status != 0:
            fail("%s: status %d\n%s" % (label, status, output))
            return
        added_outputs(before, after, outputs, label)
        for name in outputs:
            if not os.path.isfile(name):
                fail("%s: no output %s" % (label, name))
            elif name in reference and not same_bytes(name, reference[name]):
                fail("%s: %s differs from the run on plain copies" % (label, name))
    finally:
        WORK.close()


def reference_run(argv, prepare, outputs, keep):
    """Runs argv on plain copies; the outputs are kept in keep/ and returned by name."""
    global WORK
    WORK = Work()
    try:
        prepare()
        status, output = run(argv())
        if status != 0:
            fail("the run on plain copies: status %d\n%s" % (status, output))
            return {}
        kept = {}
        for name in outputs:
            kept[name] = os.path.join(keep, name.replace("/", "_"))
            shutil.copyfile(name, kept[name])
        return kept
    finally:
        WORK.close()


def quadrel_rows(data, keep):
    """-i, --atlas, --atlaslabels and -m kept as a content store keeps them (relative links,
    then absolute ones, with a user's file s beside each pair and o/m beside the output), and
    kept under keys that say no format: the outputs of the plain copies."""
    sources = {"i": os.path.join(data, "subject_brain"), "a": os.path.join(data, "atlas_brain"),
               "l": os.path.join(data, "atlas_labels"), "m": os.path.join(data, "subject_labels")}
    outputs = ["o/m.img", "o/m.hdr", "o/l.img", "o/l.hdr"]

    def argv(suffix=""):
        return lambda: [QUADREL, "-i", "in/i" + suffix, "--atlas", "in/a.img", "--atlaslabels",
                        "in/l.img", "-m", "in/m.img", "-o", "o/m.img", "-l", "o/l.img",
                        "--tempdirbase", "tmp"] + QUADREL_FAST

    def plain():
        for role, source in sources.items():
            plain_pair(source, "in/" + role)

    reference = reference_run(argv(".img"), plain, outputs, keep)

    def annexed(absolute):
        def prepare():
            for role, source in sources.items():
                annex(source, "in/" + role, absolute)
                write("in/" + role, "the user's notes on " + role)
            write("o/m", "the user's notes beside the output")
        return prepare

    reading_row("quadrel: annexed pairs, relative links", annexed(False), argv(".img"),
                outputs, reference)
    reading_row("quadrel: annexed pairs, absolute links", annexed(True), argv(".img"),
                outputs, reference)

    def keys_without_extension():
        annex(sources["i"], "in/i", False, "SHA256", gzip_image=True)
        for role in ("a", "l", "m"):
            annex(sources[role], "in/" + role, True, "SHA256")

    reading_row("quadrel: links to keys without an extension", keys_without_extension,
                argv(".img.gz"), outputs, reference)


def segmentation_rows(samples, model, keep):
    """segmira-gmm and segmira on a subject kept as a content store keeps it, or under keys that
    say no format, with a user's file beside it and beside the output: the labels of the plain
    copy. Returns the plain labels of each program."""
    subject = sorted(f for f in os.listdir(os.path.join(samples, "heldout"))
                     if f.endswith(".brain.img"))[0]
    source = os.path.join(samples, "heldout", subject[:-len(".img")])
    outputs = ["o/s.img", "o/s.hdr"]
    kept = {}
    for program, path in (("segmira-gmm", GMM), ("segmira", PLAIN)):
        def argv(path=path):
            return lambda: [path, "in/s.img", "o/s.img", "-m", model]
        kept[program] = reference_run(argv(), lambda: plain_pair(source, "in/s"), outputs,
                                      os.path.join(keep, program))
        arrangements = [
            ("annexed pair, relative links", lambda: annex(source, "in/s", False)),
            ("annexed pair, absolute links, a file s beside it and o/s beside the output",
             lambda: (annex(source, "in/s", True), write("in/s", "the user's notes"),
                      write("o/s", "the user's notes beside the output"))),
            ("links to keys without an extension", lambda: annex(source, "in/s", False, "SHA256")),
        ]
        for what, prepare in arrangements:
            reading_row("%s: %s" % (program, what), prepare, argv(), outputs, kept[program])
    return source, kept


def runvane_row(source, model, labels):
    """runvane's testing folder with an upper-case pair S.IMG/S.HDR, an annexed pair t and a
    user's notes: each volume's labels those segmira gives the plain subject."""
    def prepare():
        copy(source + ".img", "testing/S.IMG")
        copy(source + ".hdr", "testing/S.HDR")
        annex(source, "testing/t", False)
        write("testing/notes", "the user's notes")
        os.remove("testing/s.img")
        os.remove("testing/s.hdr")
        with open(WORK.config, "w") as f:
            f.write(model + "\nSEGMIRA 1 .\n")

    outputs = ["out/S_OUT.img", "out/S_OUT.hdr", "out/t_OUT.img", "out/t_OUT.hdr"]
    reference = {"out/S_OUT.img": labels["o/s.img"], "out/t_OUT.img": labels["o/s.img"]}
    reading_row("runvane: an upper-case pair and an annexed pair in the testing folder", prepare,
                lambda: runvane(), outputs, reference)


def main():
    for program in ALL:
        for path in {"quadrel": [QUADREL], "segmira-gmm": [GMM], "segmira": [PLAIN],
                     "runvane": [RUNVANE, STANDIN]}[program]:
            if not os.access(path, os.X_OK):
                print("FAIL: %s is missing (build the tree first)" % path)
                return 1
    tried = 0
    for label, programs, prepare, argv_of, said in CASES:
        for program in programs:
            try_case(label, program, prepare, argv_of, said)
            tried += 1
    for name, said in ODD_NAMES:
        for program in NOT_RUNVANE:
            try_case("the output %r" % name, program, lambda s: None,
                     lambda command, stem, name=name: command(output=name), said)
            tried += 1
    # The training's lock as a link to the user's notes: both training programs refuse it,
    # the notes and the link untouched.
    for program, path in (("segmira-gmm", GMM), ("segmira", PLAIN)):
        try_case("the training's lock a link to the user's notes", program,
                 lambda s: (write("notes.txt", "the user's notes"), os.makedirs("src"),
                            link("tr/training-run.lock", "../notes.txt")) and None,
                 lambda command, stem, path=path: [path, "-r", "1", "src", "tr", "-n", "2", "-t",
                                                   "1"],
                 "is a symbolic link: a training's lock is never followed through a link")
        tried += 1
    if FIXTURES:
        quadrel_data, samples, model = FIXTURES
        keep = tempfile.mkdtemp(prefix="name_readings_plain.")
        try:
            for sub in ("segmira-gmm", "segmira"):
                os.makedirs(os.path.join(keep, sub))
            quadrel_rows(quadrel_data, keep)
            source, kept = segmentation_rows(samples, model, keep)
            if kept.get("segmira"):
                runvane_row(source, model, kept["segmira"])
        finally:
            shutil.rmtree(keep, ignore_errors=True)
    print("%d cases tried in their programs, %d failures" % (tried, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
