#!/usr/bin/env python3
"""Lists the include arrows between the source folders and checks that they point one way.

    scripts/check-layering.py [--links BUILD_DIR/layering-links.txt]

Every C++ source of a library folder (tracked by git, or new and not ignored) is read for
its #include lines that name a folder, quoted or in angle brackets ("img/a.h", <img/a.h>); an
arrow A -> B means a file of A includes a header of B. The arrows are printed from the top of
the tree down (a folder before every folder it includes). The check fails when:
  - a file includes a header by a relative path that leaves its folder ("../Public/x.h"):
    headers of another folder are included by their path from the source root;
  - the arrows form a cycle;
  - with --links (written by CMake at configuration): a folder includes a folder whose library
    its target does not link, or its target links a library of a folder it never includes, or
    the link lines form a cycle.
Exit status 0 when every arrow points down and matches the link lines, 1 otherwise.
"""
import argparse
import os
import re
import subprocess
import sys

# Library folders and the folder their headers are included under ("include/vol3d" holds the
# interface of the volume library, included as "vol3d/...").
FOLDERS = ["safefiles", "headercheck", "Public", "img", "pbt", "features", "gmm-gmr", "appearance", "shape",
           "sulci", "segmentation", "byteorder", "volume", "registration", "quadrel", "runvane"]
INCLUDE_ALIASES = {"vol3d": "volume"}
SOURCE_ROOTS = {"volume": ["volume", "include/vol3d"]}
SOURCE_ENDINGS = (".cpp", ".h", ".inl", ".hpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]*)"|<([^>]*)>)')


def tracked_sources(root):
    """The C++ sources of the checkout: tracked ones still present and new ones not ignored."""
    command = ["git", "-C", root, "ls-files", "--cached", "--others", "--exclude-standard"]
    listed = subprocess.run(command, capture_output=True, text=True)
    if listed.returncode != 0:
        sys.exit("check-layering: git ls-files failed in " + root)
    return sorted({name for name in listed.stdout.splitlines()
                   if name.endswith(SOURCE_ENDINGS) and os.path.isfile(os.path.join(root, name))})


def roots_of(folder):
    """The folders, from the source root, that hold a library folder's sources."""
    return SOURCE_ROOTS.get(folder, [folder])


def folder_of(path):
    """The library folder a path from the source root lies in, or None."""
    for folder in FOLDERS:
        if any(path.startswith(prefix + "/") for prefix in roots_of(folder)):
            return folder
    return None


def included_names(path):
    """(line number, quoted name or None, angle name or None) of each #include of a file."""
    with open(path, encoding="utf-8", errors="replace") as text:
        for number, line in enumerate(text, 1):
            match = INCLUDE.match(line)
            if match:
                yield number, match.group(1), match.group(2)


def resolved_include(path, name):
    """The include NAME of the file PATH as a path from the source root."""
    return os.path.normpath(os.path.join(os.path.dirname(path), name)).replace(os.sep, "/")


def leaves_folder(path, folder, name):
    """True when the relative include NAME of the file PATH resolves outside FOLDER."""
    if ".." not in name.split("/"):
        return False
    resolved = resolved_include(path, name)
    return not any(resolved.startswith(prefix + "/") for prefix in roots_of(folder))


def folder_named(name):
    """The library folder an include such as "img/a.h" or <vol3d/x.h> names, or None."""
    first = name.split("/", 1)[0] if "/" in name else None
    target = INCLUDE_ALIASES.get(first, first)
    return target if target in FOLDERS else None


def include_arrows(root):
    """({folder: {included folder: first file that includes it}}, [relative-include faults])"""
    arrows = {folder: {} for folder in FOLDERS}
    faults = []
    for path in tracked_sources(root):
        source = folder_of(path)
        if source is None:
            continue
        for number, quoted, angled in included_names(os.path.join(root, path)):
            name = quoted if quoted is not None else angled
            if quoted is not None and leaves_folder(path, source, quoted):
                faults.append('%s:%d: #include "%s" leaves %s by a relative path; include the '
                              "header by its path from the source root"
                              % (path, number, quoted, source))
                target = folder_of(resolved_include(path, quoted))
            else:
                target = folder_named(name)
            if target is not None and target != source:
                arrows[source].setdefault(target, path)
    return arrows, faults


def find_cycle(graph):
    """A list of folders forming a cycle, or None."""
    state = {}

    def visit(node, trail):
        state[node] = "open"
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == "open":
                return trail[trail.index(nxt):] + [nxt] if nxt in trail else [node, nxt]
            if nxt not in state:
                found = visit(nxt, trail + [nxt])
                if found:
                    return found
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node, [node])
            if found:
                return found
    return None


def top_down(graph):
    """Folders ordered so that each comes before every folder it points to."""
    order, seen = [], set()

    def visit(node):
        if node in seen:
            return
        seen.add(node)
        for nxt in sorted(graph.get(node, ())):
            visit(nxt)
        order.append(node)

    for node in sorted(graph):
        visit(node)
    return list(reversed(order))


def read_links(path):
    """{folder: set of folders its libraries link directly}, from CMake's layering file."""
    links = {}
    with open(path, encoding="utf-8") as text:
        for line in text:
            if ":" not in line:
                continue
            folder, deps = line.split(":", 1)
            links.setdefault(folder.strip(), set()).update(deps.split())
    return links


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--links", help="layering-links.txt written by CMake")
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    args = parser.parse_args()

    arrows, faults = include_arrows(args.root)
    graph = {folder: set(targets) for folder, targets in arrows.items()}
    cycle = find_cycle(graph)
    if cycle:
        faults.append("include cycle: " + " -> ".join(cycle))
    else:
        for folder in top_down(graph):
            if graph[folder]:
                print("%s -> %s" % (folder, " ".join(t for t in top_down(graph) if t in graph[folder])))

    if args.links:
        links = read_links(args.links)
        cycle = find_cycle(links)
        if cycle:
            faults.append("link cycle: " + " -> ".join(cycle))
        for folder in FOLDERS:
            if folder not in links:
                continue
            for target, example in sorted(arrows[folder].items()):
                if target not in links[folder]:
                    faults.append("%s includes %s (%s) but its library does not link %s"
                                  % (folder, target, example, target))
            for target in sorted(links[folder] - set(arrows[folder])):
                faults.append("%s links %s but includes none of its headers" % (folder, target))

    for fault in faults:
        print("check-layering: " + fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
