#!/bin/sh
# The desktop entry is valid, takes files, and names the types that the
# installed MIME package teaches the desktop: by name and by content.
set -eu
app="$1"
entry="$app/velmora.desktop"
package="$app/velmora-mime.xml"

desktop-file-validate "$entry"
grep -qx 'Exec=velmora %F' "$entry" || { echo "Exec does not take files"; exit 1; }
grep -q '^Comment=.*VGM' "$entry" || { echo "the Comment does not name VGM"; exit 1; }

listed=$(sed -n 's/^MimeType=//p' "$entry" | tr ';' '\n' | sed '/^$/d' | sort)
packaged=$(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' "$package" | sort)
[ "$listed" = "$packaged" ] || { echo "MimeType lists '$listed' but the package has '$packaged'"; exit 1; }

database=$(mktemp -d)
trap 'rm -rf "$database"' EXIT
mkdir -p "$database/mime/packages"
cp /usr/share/mime/packages/freedesktop.org.xml "$database/mime/packages/"
cp "$package" "$database/mime/packages/velmora.xml"
update-mime-database "$database/mime" 2>/dev/null
for pair in 'audio/x-gym:*.gym' 'audio/x-vgm:*.vgm' 'audio/x-vgz:*.vgz'; do
  grep -qF ":$pair" "$database/mime/globs2" || { echo "no glob $pair"; exit 1; }
done
for magic in GYMX 'Vgm '; do
  grep -aq "$magic" "$database/mime/magic" || { echo "no magic '$magic'"; exit 1; }
done
grep -q '^audio/x-vgz application/gzip$' "$database/mime/subclasses" || { echo "VGZ is not a gzip file"; exit 1; }
echo "desktop entry and MIME package are consistent"
