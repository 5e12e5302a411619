"""Every method of sentoria.Database on small databases whose answers are known."""

import copy
from concurrent.futures import ThreadPoolExecutor

import pytest

import sentoria

from conftest import (assert_same, bits, random_phrases, random_questions, without_costs,
                      write_database_file)


def test_add_keeps_the_grades_as_typed_and_forecasts_the_rule():
    db = sentoria.Database(threads=2)
    db.add("abcdef+")
    # The forecast of "abc" on the rule "abcdef+": the rule's next symbols, nearest first.
    assert db.forecast("abc") == [("d", 100, 7.0), ("e", 101, 6.0), ("f", 102, 5.0)]
    db.add("мама мыла раму")
    db.add("xyz-".encode("cp1251"))
    db.add(b"\xec\xe0\xec\xe0+")  # "мама+" as bytes
    assert db.phrases == ["abcdef+", "мама мыла раму", "xyz-", "мама+"]
    assert db.stats["phrases"] == 4
    assert all(type(weight) is float for _, _, weight in db.forecast("ab"))
    assert db.forecast(b"abc") == db.forecast("abc")


def test_alphabet_and_stats_count_the_symbols():
    db = sentoria.Database()
    assert db.alphabet == [] and db.stats["letters"] == 0
    db.add("abba")
    db.add("аб")
    # The start-of-text symbol begins every phrase.
    assert db.alphabet == [("\x01", 1, 2), ("a", 97, 2), ("b", 98, 2), ("а", 224, 1),
                           ("б", 225, 1)]
    stats = db.stats
    assert (stats["letters"], stats["symbols"], stats["phrases"]) == (5, 8, 2)
    assert 0 < stats["memory_in_use"] < stats["memory_budget"]


def test_threads_as_given_or_as_the_environment_says(monkeypatch):
    assert sentoria.Database(threads=3).threads == 3
    monkeypatch.setenv("SENTORIA_THREADS", "5")
    assert sentoria.Database().threads == 5
    monkeypatch.setenv("SENTORIA_THREADS", "")
    assert sentoria.Database().threads >= 1


def test_save_writes_the_windows_file_and_load_reads_it_back(tmp_path):
    db = sentoria.Database()
    for phrase in ["abcdef+", "мама мыла раму", "x-"]:
        db.add(phrase)
    path = tmp_path / "saved.txt"
    db.save(path)
    lines = path.read_bytes().split(b"\r\n")
    assert lines[0] == b"; Saved from " + sentoria._core.__file__.encode()
    assert lines[1].startswith(b"; ") and len(lines[1]) > 2  # the date and time
    assert lines[2:] == [b"", b"abcdef+", "мама мыла раму".encode("cp1251"), b"x-", b""]
    loaded = sentoria.Database()
    loaded.add("left over")
    loaded.load(str(path))
    assert loaded.phrases == db.phrases
    assert [bits(w) for *_, w in loaded.forecast("мама")] == \
        [bits(w) for *_, w in db.forecast("мама")]
    loaded.load(path, append=True)
    assert loaded.phrases == db.phrases * 2


def test_load_in_utf8_and_with_comments(tmp_path):
    path = tmp_path / "utf8.txt"
    path.write_text("\ufeff; комментарий\n\n  кот спит+  \nсобака\n", encoding="utf-8")
    db = sentoria.Database()
    db.load(path, encoding="utf-8")
    assert db.phrases == ["кот спит+", "собака"]
    cp1251 = sentoria.Database()
    cp1251.load(write_database_file(tmp_path / "cp.txt", ["кот спит+", "собака"]))
    assert cp1251.phrases == db.phrases
    for question in ["кот", "со"]:
        assert [bits(w) for *_, w in db.forecast(question)] == \
            [bits(w) for *_, w in cp1251.forecast(question)]


def test_load_grades_the_phrases_by_the_rules_asked_for(tmp_path):
    path = write_database_file(tmp_path / "db.txt", ["a", "b-", "c+", "d", "e"])
    db = sentoria.Database(threads=2)
    for rules, phrases in [("as-is", ["a", "b-", "c+", "d", "e"]),
                           ("all", ["a+", "b+", "c+", "d+", "e+"]),
                           ("none", ["a", "b", "c", "d", "e"]),
                           ("every:2", ["a", "b+", "c", "d+", "e"]),
                           ("every:1", ["a+", "b+", "c+", "d+", "e+"])]:
        db.load(path, rules=rules)
        assert db.phrases == phrases, rules
    # Appended, the phrases are numbered on in the database; a phrase added is as typed.
    db.load(path, append=True, rules="every:3")
    assert db.phrases[5:] == ["a+", "b", "c", "d+", "e"]
    db.add("f-")
    assert db.phrases[-1] == "f-"


def test_clear_empties_the_database():
    db = sentoria.Database()
    db.add("abc+")
    db.clear()
    assert db.phrases == [] and db.alphabet == [] and db.forecast("ab") == []


def test_continue_stops_as_asked():
    db = sentoria.Database()
    db.add("abcdef+")
    assert db.continue_("abc") == {
        "question": "abc", "answer": "abcdef", "stop": "empty",
        "steps": [{"code": 100, "symbol": "d", "weight": 7},
                  {"code": 101, "symbol": "e", "weight": 7},
                  {"code": 102, "symbol": "f", "weight": 7}]}
    short = db.continue_("abc", max_length=2)
    assert (short["answer"], short["stop"], len(short["steps"])) == ("abcde", "length", 2)
    db.add("ab. cd+")
    assert db.continue_("ab", max_length=5)["stop"] == "point"
    assert db.continue_("ab", max_length=5, stop_on_point=False)["stop"] != "point"
    db.clear()
    db.add("aaaaaaaa+")
    assert db.continue_("a")["stop"] == "repeat"
    assert db.continue_("a", max_length=6, stop_on_repeat=False)["stop"] == "length"


def twin_databases(phrases):
    """Two databases of the same phrases."""
    databases = sentoria.Database(), sentoria.Database()
    for phrase in phrases:
        for database in databases:
            database.add(phrase)
    return databases


def assert_parts_add_up(explanation, forecast):
    """Every item's rules' parts, added in rule order, give its weight, which is the forecast's."""
    for item, (_, _, weight) in zip(explanation["items"], forecast, strict=True):
        total = 0.0
        for part in item["rules"]:
            total += part["value"]
        assert bits(total) == bits(item["weight"]) == bits(weight)


def test_explain_adds_up_the_rules_to_the_forecasts_weights():
    phrases = random_phrases(3, 25)
    db, twin = twin_databases(phrases)
    explanation = db.explain("ab да")
    assert list(explanation) == ["question", "items", "rules", "phrases", "alignments"]
    assert explanation["question"] == "ab да"
    forecast = twin.forecast("ab да")
    assert [(i["symbol"], i["code"]) for i in explanation["items"]] == \
        [(s, c) for s, c, _ in forecast]
    assert_parts_add_up(explanation, forecast)
    # The stored phrases and the question, each after its start-of-text symbol.
    assert [p["text"] for p in explanation["phrases"]] == \
        ["\x01" + p.rstrip("+-") for p in phrases] + ["\x01ab да"]
    assert [p["grade"] for p in explanation["phrases"][:-1]] == \
        [{"+": 1, "-": -1}.get(p[-1], 0) for p in phrases]


def test_the_grouped_summation_changes_the_weights_in_their_last_bits_only():
    # 50 phrases with rules: the size from which the grouped order sums its own way.
    exact, grouped = twin_databases(random_phrases(21, 50))
    differing = 0
    # A forecast leaves traces in the database: both are asked the same in the same order.
    for question in random_questions(21, 4):
        by_exact = exact.forecast(question)  # the exact order is the default
        by_grouped = grouped.forecast(question, summation="grouped")
        assert by_exact, question
        # The same table at the four decimals shown (no two of these weights lie within the
        # tolerance of each other, so none changes places).
        assert [(s, c, f"{w:.4f}") for s, c, w in by_grouped] == \
            [(s, c, f"{w:.4f}") for s, c, w in by_exact], question
        for (_, _, weight), (_, _, other) in zip(by_exact, by_grouped):
            assert abs(other - weight) <= 1e-11 * abs(weight), question
            differing += bits(other) != bits(weight)
    assert differing > 0, "the two orders are not the same bits on this database"

    # An explanation in the grouped order has the grouped forecast's weights, and its rules' parts
    # add up to them.
    question = "да "
    forecast = grouped.forecast(question, summation="grouped")
    assert [bits(w) for _, _, w in forecast] != \
        [bits(w) for _, _, w in exact.forecast(question, summation="exact")]
    assert_parts_add_up(grouped.explain(question, summation="grouped"), forecast)


def test_evaluate_gives_a_step_per_part_and_the_details(tmp_path):
    db = sentoria.Database()
    for phrase in ["abcdef+", "abcxyz", "мама мыла раму+", "abdefg"]:
        db.add(phrase)
    test = ["abcdef", "мама мыла"]
    details = []
    steps = db.evaluate(test, steps=2, top=2, baselines=["frequent", "ppm:3"], details=details)
    assert [(s["step"], s["steps"], s["training"], s["test"], s["top"], s["complete"])
            for s in steps] == [(1, 2, 2, 2, 2, True), (2, 2, 4, 2, 2, True)]
    assert [m["model"] for m in steps[0]["models"]] == ["sentoria", "frequent", "ppm:3"]
    # From half of each phrase on: 3 positions of "abcdef", 5 of "мама мыла"; per step.
    assert steps[0]["positions"] == 3 + 5 and steps[0]["split"] == "half"
    kinds = [d["kind"] for d in details]
    assert kinds == (["position"] * 8 + ["continuation"] * 2) * 2
    assert details[0]["prefix"] == "abc" and details[0]["symbol"] == "d"
    # The stored rule "abcdef" is recalled from its half once it is trained on.
    assert steps[0]["models"][0]["recalled"] >= 1
    # The same test phrases from a test file (comments, empty lines, grades ignored).
    path = write_database_file(tmp_path / "test.txt", ["abcdef+", "мама мыла"])
    from_file = db.evaluate(path, steps=2, top=2, baselines=["frequent", "ppm:3"])
    assert [s["test_set"] for s in from_file] == [str(path)] * 2
    assert [s["test_set"] for s in steps] == ["test"] * 2
    assert without_costs([dict(s, test_set="test") for s in from_file]) == without_costs(steps)
    zero = db.evaluate(["abc"], split=0)
    assert zero[0]["split"] == 0 and zero[0]["positions"] == 3


def test_shards_merge_into_what_evaluate_gives():
    db = sentoria.Database(threads=2)
    for phrase in random_phrases(21, 16, rule_every=3):
        db.add(phrase)
    test = random_questions(22, 4)
    options = dict(steps=2, top=3, baselines=["ppm:2", "frequent"])
    whole = db.evaluate(test, **options)
    # More shards than test phrases too: some have no work in a step.
    for n in (2, 5):
        parts = [db.evaluate(test, shard=(k, n), **options) for k in range(n, 0, -1)]
        assert (parts[0]["format"], parts[0]["version"], parts[0]["shard"], parts[0]["shards"]) \
            == ("sentoria-evaluation-shard", 2, n, n)
        assert_same(sentoria.merge_evaluations(parts), whole)
    one, two = (db.evaluate(test, shard=(k, 2), **options) for k in (1, 2))
    other = db.evaluate(test, shard=(2, 2), **dict(options, top=2))
    newer = dict(copy.deepcopy(two), version=3)
    broken = dict(copy.deepcopy(two), complete=False)
    for parts, message in [
            ([one], "shard 2/2 is missing"),
            ([one, two, two], "parts[2]: shard 2/2 is given twice (parts[1] holds it too)"),
            ([one, other], "parts[1]: a shard of other inputs or settings than parts[0] "
                           "(its \"top\" differs)"),
            ([newer, one], "parts[0]: a shard of the format's version 3"),
            ([one, broken], "parts[1]: an incomplete shard")]:
        with pytest.raises(ValueError) as error:
            sentoria.merge_evaluations(parts)
        assert message in str(error.value)


def test_run_questionnaire_gives_every_answer_and_the_table(tmp_path):
    path = tmp_path / "q.anc"
    path.write_bytes("\r\n".join([
        ";$CLEAR", ";$START_ADD", "abcdef+", "xyz-", ";$END_ADD",
        ";$GROUP first", "abc", "abcdef", "ab", "abX",
        ";$GROUP вторая", "xy", "xyz", ""]).encode("cp1251"))
    db = sentoria.Database()
    db.add("stays only until the questionnaire clears it")
    results = db.run_questionnaire(path, max_length=3)
    questions = [r for r in results if r["kind"] == "question"]
    assert [(q["group"], q["question"], q["expected"], q["answer"], q["right"])
            for q in questions] == [
        ("first", "abc", "abcdef", "abcdef", True),
        ("first", "ab", "abX", "abcde", False),
        ("вторая", "xy", "xyz", questions[2]["answer"], questions[2]["answer"] == "xyz")]
    groups = {r["group"]: r for r in results if r["kind"] == "group"}
    assert (groups["first"]["asked"], groups["first"]["right"], groups["first"]["percent"]) == \
        (2, 1, 50)
    total = results[-1]
    assert total["kind"] == "total" and total["asked"] == 3
    assert db.phrases == ["abcdef+", "xyz-"]


def test_calls_from_several_threads_take_their_turns():
    shared = sentoria.Database(threads=2)
    batches = [random_phrases(40 + i, 30) for i in range(4)]
    with ThreadPoolExecutor(4) as pool:
        list(pool.map(lambda batch: [shared.add(p) for p in batch], batches))
    assert sorted(shared.phrases) == sorted(p for batch in batches for p in batch)
    # Databases of their own forecast side by side as each would alone.
    databases = [sentoria.Database(threads=3) for _ in batches]
    for database, batch in zip(databases, batches):
        for phrase in batch:
            database.add(phrase)
    with ThreadPoolExecutor(4) as pool:
        together = list(pool.map(lambda d: [d.forecast(q) for q in ["ab", "да ", "cab c"]],
                                 databases))
    for batch, forecasts in zip(batches, together):
        alone = sentoria.Database(threads=1)
        for phrase in batch:
            alone.add(phrase)
        assert [[(s, c, bits(w)) for s, c, w in alone.forecast(q)]
                for q in ["ab", "да ", "cab c"]] == \
            [[(s, c, bits(w)) for s, c, w in forecast] for forecast in forecasts]
