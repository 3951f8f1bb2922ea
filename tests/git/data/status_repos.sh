#!/bin/sh
# Builds the repositories the status comparison reads, one folder each below "$1". Run with the
# fixture's HOME (a user, init.defaultBranch=main) and fixed dates.
set -eu
top=$1
cd "$top"
commit() { git commit -q "$@"; }

# Staged renames and copies, a type change from a file to a link, modified and deleted files.
git init -q changes && cd changes
git config status.renames copies
for n in 1 2 3 4 5 6 7 8 9; do echo "line $n of the original text, long enough to be a copy" >> orig.txt; done
cp orig.txt moved.txt
echo kept > kept.txt; echo del > deleted.txt; echo t > typed
echo m > modified.txt
commit_all() { git add -A && commit -m "$1"; }
commit_all base
git mv moved.txt renamed.txt
cp orig.txt copied.txt && git add copied.txt
rm typed && ln -s kept.txt typed
echo more >> modified.txt
echo staged >> kept.txt && git add kept.txt && echo again >> kept.txt
git rm -q deleted.txt
cd "$top"

# All seven conflict kinds from one real merge. Every file has text of its own, so that rename
# detection pairs only the renamed one.
git init -q conflicts && cd conflicts
text() { for n in 1 2 3 4 5 6; do echo "$1 line $n"; done; }
text both-modified > both-modified; text mod-del > mod-del; text del-mod > del-mod; text renamed > rename-src
git add -A && commit -m base
git checkout -q -b theirs
echo theirs >> both-modified; git rm -q mod-del; echo theirs >> del-mod; git mv rename-src renamed-theirs
echo theirs > both-added
git add -A && commit -m theirs
git checkout -q main
echo ours >> both-modified; echo ours >> mod-del; git rm -q del-mod; git mv rename-src renamed-ours
echo ours > both-added
git add -A && commit -m ours
git merge -q theirs >/dev/null 2>&1 || true
cd "$top"

# A submodule with new commits, one with modified content, one with untracked content.
git init -q inner && cd inner && echo a > a && git add a && commit -m inner && cd "$top"
git init -q subs && cd subs
for s in sub-commits sub-modified sub-untracked; do
  git -c protocol.file.allow=always submodule -q add "$top/inner" "$s"
done
commit -m subs
(cd sub-commits && echo b > b && git add b && git commit -q -m more)
(cd sub-modified && echo changed > a)
(cd sub-untracked && echo new > new)
cd "$top"

# Many untracked files deep down, ignored files, names with blanks, newlines and a leading "-".
git init -q names && cd names
printf 'build/\n*.o\n' > .gitignore
echo x > 'with blank'; echo x > '-leading'
printf 'x' > "$(printf 'new\nline')"
printf 'x' > "$(printf 'tab\there')"
printf 'x' > "$(printf 'caf\303\251')"
git add -A && commit -m names
echo y >> 'with blank'; echo y >> '-leading'; printf 'y' >> "$(printf 'new\nline')"
printf 'y' >> "$(printf 'tab\there')"; printf 'y' >> "$(printf 'caf\303\251')"
echo n > '-new untracked'
mkdir -p build deep/a/b/c/d
echo o > build/out; echo o > x.o
for i in 1 2 3 4 5 6 7 8 9 10 11 12; do echo u > "deep/a/b/c/d/file $i"; echo u > "deep/a/u$i"; done
echo u > "$(printf 'deep/un\ntracked')"
cd "$top"

# Unborn with a staged file, unborn and empty, detached.
git init -q unborn && cd unborn && echo s > staged && git add staged && echo u > untracked && cd "$top"
git init -q empty
git init -q detached && cd detached && echo a > a && git add a && commit -m one && echo b > a && commit -am two
git checkout -q --detach HEAD~1 && echo c > a && cd "$top"

# Ahead and behind a file:// bare remote, and an upstream deleted there.
git init -q --bare remote.git
git init -q tracking && cd tracking
echo a > a && git add a && commit -m one
git remote add origin "file://$top/remote.git"
git push -q -u origin main 2>/dev/null
git checkout -q -b gone && git push -q -u origin gone 2>/dev/null
git checkout -q main
git clone -q "file://$top/remote.git" "$top/other" 2>/dev/null
(cd "$top/other" && echo b > b && git add b && git commit -q -m remote && echo c > c && git add c &&
   git commit -q -m remote2 && git push -q origin main 2>/dev/null && git push -q origin --delete gone 2>/dev/null)
echo d > d && git add d && commit -m local
git fetch -q --prune origin 2>/dev/null
cd "$top"
cp -r tracking tracking-gone
(cd tracking-gone && git checkout -q gone)
