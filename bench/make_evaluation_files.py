#!/usr/bin/env python3
"""Writes the files of the evaluation's whole-run measurement into the current folder.

db100.txt: 100 phrases of made-up words of syllables, every fifth a rule (20 rules);
db200.txt: 200 such phrases, every tenth a rule (20 rules); test3.txt: three other phrases.
All are Windows-1251 (plain ASCII) with CRLF line ends, as a database file is. The same seeds
give the same files on every machine:

    python3 bench/make_evaluation_files.py
    sentoria-cli evaluate --db db100.txt --test test3.txt
    sentoria-cli evaluate --db db200.txt --test test3.txt --summation grouped
"""
import random

SYLLABLES = ["ka", "lo", "mi", "ne", "to", "ru", "sa", "vi", "de", "po",
             "li", "ma", "no", "ta", "ze", "bu", "go", "fi", "re", "su"]


def word(rng):
    return "".join(rng.choice(SYLLABLES) for _ in range(rng.randint(1, 3)))


def phrase(rng):
    text = ""
    while len(text) < 30:
        text += (" " if text else "") + word(rng)
    return text


def database(count, rule_every, seed):
    rng = random.Random(seed)
    return "".join(phrase(rng) + ("+" if i % rule_every == rule_every - 1 else "") + "\r\n"
                   for i in range(count))


def main():
    files = {"db100.txt": database(100, 5, 42), "db200.txt": database(200, 10, 42)}
    rng = random.Random(11)
    files["test3.txt"] = "".join(phrase(rng) + "\r\n" for _ in range(3))
    for name, text in files.items():
        with open(name, "w", encoding="ascii", newline="") as out:
            out.write(text)


if __name__ == "__main__":
    main()
