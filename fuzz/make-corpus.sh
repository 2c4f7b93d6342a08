#!/bin/bash
# make-corpus.sh DIR: writes the seed corpus of both fuzz targets into
# DIR/decode and DIR/extract: whole images and images cut short at the edges
# of the messages, with this project's own text; and a few tile runs, each
# led by its 32-bit count.
set -eu
export LC_ALL=C
. "$(dirname "$0")/../tests/image.sh"
mkdir -p "$1/decode" "$1/extract"
cd "$1/extract"

zeros whole 3603
printf 'NES\032' | put whole 0
put_messages whole 'SEEDS FOR A FUZZ' 'ONE IMAGE AND CUTS.' 'EACH CUT ENDS AT A MESSAGE.' 'Thirteen here' 'LAST ONE IS WHOLE'
for size in 0 3446 3447 3534 3565 3582 3586 3602; do
	head -c "$size" whole > "cut-$size"
done
cp whole large
zeros tail 5000
cat tail >> large
rm tail

cd ../decode
{ printf '\010\0\0\0'; tiles 'HELLO !.'; } > hello
printf '\003\0\0\0\311\323\326\377' > controls
printf '\377\377\377\377\044\053\257' > negative
