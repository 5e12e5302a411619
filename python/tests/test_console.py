"""The module gives exactly what sentoria-cli prints as JSON, on the same database files, with
every number the same bits."""

import io
import json
import subprocess

import pytest

import sentoria

from conftest import (CLI, assert_same, bits, cli_lines, random_phrases, random_questions,
                      write_database_file)


@pytest.mark.parametrize("seed, threads", [(1, 1), (2, 3), (3, 8), (4, None)])
def test_forecasts_have_the_weights_of_forecast_json(tmp_path, seed, threads):
    path = write_database_file(tmp_path / "db.txt", random_phrases(seed, 30 + 5 * seed))
    questions = random_questions(seed, 6)
    # A forecast leaves traces in the database: the questions are asked in the same order.
    expected = cli_lines("forecast", "--db", str(path), "--json", *questions, threads=4)
    db = sentoria.Database(threads=threads)
    db.load(path)
    for question, line in zip(questions, expected):
        forecast = db.forecast(question)
        assert forecast, question
        assert [(s, c, bits(w)) for s, c, w in forecast] == \
            [(i["symbol"], i["code"], bits(i["weight"])) for i in line["items"]]


def test_the_grouped_order_is_that_of_summation_grouped(tmp_path):
    # 50 phrases with rules, where the two orders give other bits.
    path = write_database_file(tmp_path / "db.txt", random_phrases(21, 50))
    questions = random_questions(21, 4)
    grouped = cli_lines("forecast", "--db", str(path), "--json", "--summation", "grouped",
                        *questions)
    exact = cli_lines("forecast", "--db", str(path), "--json", *questions)
    assert [bits(i["weight"]) for line in grouped for i in line["items"]] != \
        [bits(i["weight"]) for line in exact for i in line["items"]]
    db = sentoria.Database()
    db.load(path)
    for question, line in zip(questions, grouped):
        assert [(s, c, bits(w)) for s, c, w in db.forecast(question, summation="grouped")] == \
            [(i["symbol"], i["code"], bits(i["weight"])) for i in line["items"]]
    # The explanation, which the console makes through the window's command.
    db = sentoria.Database()
    db.load(path)
    assert_same([db.explain(q, summation="grouped") for q in questions],
                cli_lines("explain", "--db", str(path), "--summation", "grouped", *questions))


def test_continuations_are_those_of_continue_json(tmp_path):
    path = write_database_file(tmp_path / "db.txt", random_phrases(11, 35))
    questions = random_questions(11, 3)
    for options, keywords in [([], {}),
                              (["--max-length", "7", "--no-stop-on-point", "--no-stop-on-repeat"],
                               {"max_length": 7, "stop_on_point": False,
                                "stop_on_repeat": False})]:
        expected = cli_lines("continue", "--db", str(path), "--json", *options, *questions)
        db = sentoria.Database()
        db.load(path)
        assert_same([db.continue_(q, **keywords) for q in questions], expected)


def test_explanations_are_those_of_explain(tmp_path):
    path = write_database_file(tmp_path / "db.txt", random_phrases(12, 20))
    questions = random_questions(12, 2)
    expected = cli_lines("explain", "--db", str(path), *questions)
    db = sentoria.Database()
    db.load(path)
    assert_same([db.explain(q) for q in questions], expected)


def test_evaluations_are_those_of_evaluate_json(tmp_path):
    path = write_database_file(tmp_path / "db.txt", random_phrases(13, 24))
    test = write_database_file(tmp_path / "test.txt", random_phrases(14, 4))
    details_path = tmp_path / "details.jsonl"
    expected = cli_lines("evaluate", "--db", str(path), "--test", str(test), "--steps", "2",
                         "--top", "3", "--split", "2", "--baseline", "ppm:2", "--baseline",
                         "frequent", "--json", "--details", str(details_path))
    db = sentoria.Database()
    db.load(path)
    details = []
    steps = db.evaluate(test, steps=2, top=3, split=2, baselines=["ppm:2", "frequent"],
                        details=details)
    assert_same(steps, expected)
    assert_same(details, [json.loads(line) for line in details_path.read_text().splitlines()])


def test_shards_of_the_console_and_of_the_module_merge_alike(tmp_path):
    path = write_database_file(tmp_path / "db.txt", random_phrases(16, 20))
    test = write_database_file(tmp_path / "test.txt", random_phrases(17, 3))
    run = ("evaluate", "--db", str(path), "--test", str(test), "--steps", "2",
           "--baseline", "ppm:1", "--json")
    expected = cli_lines(*run)
    db = sentoria.Database()
    db.load(path)
    console = cli_lines(*run, "--shard", "1/2")[0]
    module = db.evaluate(test, steps=2, baselines=["ppm:1"], shard=(2, 2))
    assert module["inputs"] == console["inputs"]
    assert_same(sentoria.merge_evaluations([module, console]), expected)
    for k, part in ((1, console), (2, module)):
        (tmp_path / f"{k}.json").write_text(json.dumps(part))
    assert_same(cli_lines("evaluate", "--merge", str(tmp_path / "2.json"),
                          str(tmp_path / "1.json"), "--json"), expected)


def test_sizes_test_sets_and_a_sample_are_those_of_evaluate_json(tmp_path):
    path = write_database_file(tmp_path / "db.txt", random_phrases(18, 12))
    test = write_database_file(tmp_path / "test.txt", random_phrases(19, 4))
    held = write_database_file(tmp_path / "held.txt", random_phrases(20, 3))
    expected = cli_lines("evaluate", "--db", str(path), "--test", f"seen={test}", "--test",
                         f"held={held}", "--sizes", "5,12", "--sample", "6", "--seed", "4",
                         "--continuations", "all", "--baseline", "ppm:2", "--json")
    assert [(s["step"], s["training"], s["test_set"], s["positions"]) for s in expected] == [
        (1, 5, "seen", 6), (1, 5, "held", 6), (2, 12, "seen", 6), (2, 12, "held", 6)]
    db = sentoria.Database()
    db.load(path)
    options = dict(sizes=[5, 12], sample=6, seed=4, continuations="all", baselines=["ppm:2"])
    sets = {"seen": test, "held": held}
    assert_same(db.evaluate(sets, **options), expected)
    parts = [db.evaluate(sets, shard=(k, 3), **options) for k in (3, 1)]
    parts.append(cli_lines("evaluate", "--db", str(path), "--test", f"seen={test}", "--test",
                           f"held={held}", "--sizes", "5,12", "--sample", "6", "--seed", "4",
                           "--continuations", "all", "--baseline", "ppm:2", "--json",
                           "--shard", "2/3")[0])
    assert_same(sentoria.merge_evaluations(parts), expected)
    estimate = db.evaluate(sets, estimate=True, **options)
    assert estimate["forecasts"] == sum(s["positions"] + s["continued_symbols"] for s in expected)
    assert [s["training"] for s in estimate["steps"]] == [5, 12]


def test_questionnaires_are_those_of_anketa_json(tmp_path):
    path = write_database_file(tmp_path / "db.txt", random_phrases(15, 20))
    anketa = tmp_path / "q.anc"
    questions = random_questions(15, 6)
    anketa.write_bytes("\r\n".join(
        [";$GROUP один"] + [line for q in questions[:4] for line in (q, q + "ab")] +
        [";$START_ADD", "да нет мир+", ";$END_ADD", ";$GROUP два"] +
        [line for q in questions[4:] for line in (q, q + " да")]).encode("cp1251"))
    expected = cli_lines("anketa", str(anketa), "--db", str(path), "--max-length", "4", "--json")
    db = sentoria.Database()
    db.load(path)
    assert_same(db.run_questionnaire(anketa, max_length=4), expected)
    # The phrases the questionnaire added stay, as the window keeps them.
    assert db.phrases[-1] == "да нет мир+"


@pytest.mark.parametrize("rules", ["all", "none", "every:3"])
def test_rules_grade_the_phrases_as_rules_does(tmp_path, rules):
    path = write_database_file(tmp_path / "db.txt", random_phrases(16, 12))
    test = write_database_file(tmp_path / "test.txt", random_phrases(17, 3))
    anketa = tmp_path / "q.anc"
    questions = random_questions(16, 2)
    anketa.write_bytes("\r\n".join(
        [";$START_ADD", "да нет мир", "мир да-", "нет+", ";$END_ADD"] +
        [line for q in questions for line in (q, q + " да")]).encode("cp1251"))
    db = sentoria.Database()
    db.load(path, rules=rules)
    graded = sentoria.Database()
    graded.load(path)
    assert_same(db.evaluate(test, steps=2, baselines=["ppm:2"]),
                graded.evaluate(test, steps=2, baselines=["ppm:2"], rules=rules))
    assert_same(graded.evaluate(test, steps=2, baselines=["ppm:2"], rules=rules),
                cli_lines("evaluate", "--db", str(path), "--test", str(test), "--steps", "2",
                          "--baseline", "ppm:2", "--rules", rules, "--json"))
    assert_same(db.forecast(questions[0]),
                [(item["symbol"], item["code"], float(item["weight"])) for item in cli_lines(
                    "forecast", "--db", str(path), "--rules", rules, "--json",
                    questions[0])[0]["items"]])
    # The questionnaire's own phrases too, numbered on after the database's.
    assert_same(db.run_questionnaire(anketa, max_length="answer", rules=rules),
                cli_lines("anketa", str(anketa), "--db", str(path), "--rules", rules,
                          "--max-length", "answer", "--json"))


def test_the_questionnaires_csv_reads_as_one_table_of_the_json_figures(tmp_path):
    pandas = pytest.importorskip("pandas")
    anketa = tmp_path / "q.anc"
    anketa.write_bytes("\r\n".join([
        ";$START_ADD", "abcdef+", ";$END_ADD", ";$GROUP first, with a comma", "abc", "abcdef",
        "ab", "abX", ";$GROUP вторая", "abcd", "abcdef", "abcdef", "abc"]).encode("cp1251"))
    done = subprocess.run([CLI, "anketa", str(anketa), "--csv"], capture_output=True, check=True)
    table = pandas.read_csv(io.BytesIO(done.stdout))
    objects = cli_lines("anketa", str(anketa), "--json")
    assert list(table.columns) == ["kind", "number", "group", "question", "expected", "answer",
                                   "asked", "right", "percent", "stop", "appended", "step",
                                   "code", "symbol", "weight"]
    # A question's row, then a row for each symbol it appended; the result table's rows last.
    kinds = [kind for o in objects
             for kind in ["question"] * (o["kind"] == "question") + ["step"] * len(o.get("steps", []))
             + [o["kind"]] * (o["kind"] != "question")]
    assert list(table["kind"]) == kinds
    questions = table[table["kind"] == "question"]
    asked = [o for o in objects if o["kind"] == "question"]
    assert list(questions["number"]) == list(range(1, len(asked) + 1))
    assert list(questions["question"]) == [o["question"] for o in asked]
    assert list(questions["right"]) == [int(o["right"]) for o in asked]
    assert list(questions["appended"]) == [len(o["steps"]) for o in asked]
    steps = table[table["kind"] == "step"]
    assert steps["weight"].dtype.kind == "f"
    for number, o in enumerate(asked, 1):
        mine = steps[steps["number"] == number]
        assert list(mine["step"]) == list(range(1, len(o["steps"]) + 1))
        assert list(mine["code"]) == [s["code"] for s in o["steps"]]
        assert [bits(w) for w in mine["weight"]] == [bits(s["weight"]) for s in o["steps"]]
    # The groups' rows sum their questions', and the total sums the groups'.
    groups = table[table["kind"] == "group"].set_index("group")
    assert groups[["asked", "right"]].to_dict("index") == \
        questions.groupby("group")[["asked", "right"]].sum().to_dict("index")
    total = table[table["kind"] == "total"].iloc[0]
    assert (total["asked"], total["right"]) == (len(asked), sum(o["right"] for o in asked))
    assert list(groups["percent"]) == [o["percent"] for o in objects if o["kind"] == "group"]
