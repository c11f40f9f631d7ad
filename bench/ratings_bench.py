#!/usr/bin/env python3
"""How well the ratings find the players' hidden skills: seasons of generated matches
(kwgen --season, each player with a hidden skill that scales his accuracy and how soon he
fights), indexed into an archive; the Spearman correlation between the true skill and the
final mu - 3 sigma, beside the same for kills per death and damage per minute. Also the time
`ratings` takes. Figures, not a test.

    bench/ratings_bench.py [BUILD_DIR] [--matches 300] [--pool 40] [--seeds 11,12,13,14,15]
"""
import argparse
import csv
import json
import os
import subprocess
import sys
import tempfile
import time


def ranks(values):
    order = sorted(range(len(values)), key=lambda i: values[i])
    result = [0.0] * len(values)
    i = 0
    while i < len(order):
        j = i
        while j + 1 < len(order) and values[order[j + 1]] == values[order[i]]:
            j += 1
        for k in range(i, j + 1):
            result[order[k]] = (i + j) / 2 + 1
        i = j + 1
    return result


def spearman(a, b):
    ra, rb = ranks(a), ranks(b)
    n = len(a)
    ma, mb = sum(ra) / n, sum(rb) / n
    cov = sum((x - ma) * (y - mb) for x, y in zip(ra, rb))
    va = sum((x - ma) ** 2 for x in ra) ** 0.5
    vb = sum((y - mb) ** 2 for y in rb) ** 0.5
    return cov / (va * vb)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(here, "..", "build", "default"))
    parser.add_argument("--matches", type=int, default=300)
    parser.add_argument("--pool", type=int, default=40)
    parser.add_argument("--seeds", default="11,12,13,14,15")
    args = parser.parse_args()
    kwgen = os.path.join(args.build, "tools", "kwgen")
    stats = os.path.join(args.build, "kettlewick-stats")
    print("| season seed | rating | kills per death | damage per minute | ratings took |")
    print("|---:|---:|---:|---:|---:|")
    for seed in [int(s) for s in args.seeds.split(",")]:
        with tempfile.TemporaryDirectory() as folder:
            demos = os.path.join(folder, "demos")
            subprocess.run([kwgen, "--season", str(args.matches), "--pool", str(args.pool),
                            "--seed", str(seed), "-o", demos], check=True, stdout=subprocess.DEVNULL)
            db = os.path.join(folder, "archive.db")
            subprocess.run([stats, "index", "--no-progress", "--timezone", "UTC", "--db", db, demos],
                           check=True, stdout=subprocess.DEVNULL)
            with open(os.path.join(demos, "skills.csv")) as f:
                skills = {row["name"]: float(row["skill"]) for row in csv.DictReader(f)}
            started = time.perf_counter()
            rated = json.loads(subprocess.run([stats, "ratings", "--db", db, "--json"], check=True,
                                              capture_output=True).stdout)
            took = time.perf_counter() - started
            board = json.loads(subprocess.run([stats, "players", "--db", db, "--json"], check=True,
                                              capture_output=True).stdout)
            rating = {p["name"]: p["rating"] for p in rated["players"]}
            kdr, dpm = {}, {}
            for p in board["players"]:
                kdr[p["name"]] = p["kills"] / max(p["deaths"], 1)
                dpm[p["name"]] = p["timedDamageGiven"] * 60000 / max(p["timeInPlayMs"], 1)
            names = [n for n in skills if n in rating and n in kdr]
            truth = [skills[n] for n in names]
            row = [spearman(truth, [f[n] for n in names]) for f in (rating, kdr, dpm)]
            print(f"| {seed} | {row[0]:.3f} | {row[1]:.3f} | {row[2]:.3f} | {took * 1000:.0f} ms |")
            sys.stdout.flush()


main()
