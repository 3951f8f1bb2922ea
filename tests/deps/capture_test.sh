#!/usr/bin/env bash
# A stand-in program prints two capture lines; tools/capture must save both screens as PNG files
# of the virtual screen's size and pass the program's other output through.
set -eu
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/fake-orvex" <<'SH'
#!/usr/bin/env bash
echo "hello"
echo "capture: first"
echo "capture: second/one"
SH
chmod +x "$work/fake-orvex"
out=$(ORVEX_BIN="$work/fake-orvex" "$root/tools/capture" "$work/shots" 2>/dev/null)
grep -qx "hello" <<<"$out" || { echo "program output was not passed through: $out"; exit 1; }
for name in first second_one; do
  f="$work/shots/$name.png"
  [ -s "$f" ] || { echo "missing $f"; ls -l "$work/shots"; exit 1; }
  size=$(identify -format '%wx%h' "$f")
  [ "$size" = "1280x800" ] || { echo "$f is $size"; exit 1; }
done
