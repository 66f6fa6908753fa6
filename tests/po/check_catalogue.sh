#!/bin/sh
# Every text the programs translate has a translation in each catalogue: the texts are taken from
# the sources as xgettext finds them (Translate("..."), QIR_TEXT("..."), the console's refusals
# and the progress percentages), and msgcmp fails on any that a catalogue lacks or leaves empty.
# The numbered table's texts are checked by the language tests.
# Usage: check_catalogue.sh SOURCE_DIR SCRATCH_DIR
set -eu
src="$1"
scratch="$2"
mkdir -p "$scratch"
cd "$src"
sources=$(find core front cli ui manager engine camera -name '*.cpp' -o -name '*.h' | sort)
# shellcheck disable=SC2086
xgettext --keyword= --keyword=Translate --keyword=QIR_TEXT --keyword=Percent:1 \
  --keyword=refuse:1 --language=C++ --from-code=UTF-8 --omit-header \
  -o "$scratch/console.pot" $sources
if [ ! -s "$scratch/console.pot" ]; then
  echo "no translatable texts found in the sources: the keywords no longer match" >&2
  exit 1
fi
status=0
for po in po/*.po; do
  msgcmp "$po" "$scratch/console.pot" 2>"$scratch/msgcmp.txt" || {
    grep -v "warning: this message is not used" "$scratch/msgcmp.txt" >&2
    status=1
  }
done
exit $status
