"""The build id script: `git describe --always --dirty` of the source tree,
renewed at every run, or the project version alone without a repository;
never an invented tag. Arguments: the cmake executable, the script."""

import os
import re
import subprocess
import sys
import tempfile

CMAKE, SCRIPT = sys.argv[1], sys.argv[2]


def build_id(source, out):
    subprocess.run([CMAKE, "-DSOURCE_DIR=" + source, "-DVERSION=0.1.0", "-DOUTPUT=" + out, "-P", SCRIPT],
                   check=True, capture_output=True)
    with open(out, encoding="utf-8") as f:
        text = f.read()
    m = re.search(r'git_describe = "([^"]*)";', text)
    assert m, text
    return m.group(1)


def git(repo, *args):
    env = dict(os.environ, GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@example.org", GIT_COMMITTER_NAME="t",
               GIT_COMMITTER_EMAIL="t@example.org", GIT_CONFIG_GLOBAL=os.devnull, GIT_CONFIG_SYSTEM=os.devnull)
    return subprocess.run(["git", "-C", repo] + list(args), check=True, capture_output=True, text=True,
                          env=env).stdout.strip()


def check(cond, what):
    if not cond:
        print("FAIL: " + what)
        sys.exit(1)


with tempfile.TemporaryDirectory() as tmp:
    out = os.path.join(tmp, "buildid.hpp")

    plain = os.path.join(tmp, "plain")
    os.mkdir(plain)
    check(build_id(plain, out) == "0.1.0", "without a repository the id is the version alone")

    repo = os.path.join(tmp, "repo")
    os.mkdir(repo)
    git(repo, "init", "-q")
    with open(os.path.join(repo, "a.txt"), "w") as f:
        f.write("one\n")
    git(repo, "add", "a.txt")
    git(repo, "commit", "-q", "-m", "one")
    first = git(repo, "rev-parse", "--short", "HEAD")
    got = build_id(repo, out)
    check(got == first, "untagged repository: %r, expected the abbreviated commit %r (no invented tag)" % (got, first))

    with open(os.path.join(repo, "a.txt"), "w") as f:
        f.write("two\n")
    check(build_id(repo, out) == first + "-dirty", "a changed tree is marked dirty")

    git(repo, "commit", "-q", "-am", "two")
    second = git(repo, "rev-parse", "--short", "HEAD")
    check(build_id(repo, out) == second, "the id follows a new commit at the next run")

    git(repo, "tag", "-a", "v0.2.0", "-m", "release")
    check(build_id(repo, out) == "v0.2.0", "a tagged commit is named by its tag")
    mtime = os.stat(out).st_mtime_ns
    build_id(repo, out)
    check(os.stat(out).st_mtime_ns == mtime, "an unchanged id leaves the header untouched")

print("buildid: all cases passed")
