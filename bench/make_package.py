#!/usr/bin/env python3
"""Makes the install benchmark's package: one VST3 and one AU bundle holding FILES files in
all, half random bytes and half text-like bytes (words from a made-up vocabulary), SIZE MiB
before compression, deflated at level 6.

    make_package.py OUT.zip SIZE_MIB FILES
"""
import os
import random
import sys
import zipfile


def text_corpus(size, rng):
    letters = "etaoinshrdlcumwfgypbvkjxqz"
    vocabulary = ["".join(rng.choices(letters, k=rng.randint(2, 11))) for _ in range(6000)]
    words = []
    length = 0
    while length < size:
        word = rng.choice(vocabulary)
        words.append(word)
        length += len(word) + 1
    return (" ".join(words) + "\n").encode()[:size]


def main():
    out, mib, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(17)
    per_file = mib * 1048576 // files
    corpus = text_corpus(16 * 1048576 + per_file, rng)
    with zipfile.ZipFile(out, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=6) as archive:
        for i in range(files):
            bundle = "Bench.vst3/Contents/MacOS" if i % 2 == 0 else "Bench.component/Contents/Resources"
            folder = f"{bundle}/group-{i % 20:02d}"
            if i % 4 < 2:
                data = os.urandom(per_file)
                name = f"{folder}/part-{i}.bin"
            else:
                start = rng.randrange(0, len(corpus) - per_file)
                data = corpus[start:start + per_file]
                name = f"{folder}/part-{i}.txt"
            archive.writestr(name, data)


if __name__ == "__main__":
    main()
