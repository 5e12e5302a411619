"""The tables of results: an evaluation's steps are the rows of `sentoria-cli evaluate --csv`, its
details a row per position (continuation) and model, a questionnaire's answers those of
`anketa --csv`, every number the same bits."""

import csv
import io
import math

import numpy
import pandas
import pytest

import sentoria

from conftest import COSTS, bits, cli_text, random_phrases, write_database_file


def assert_cell(value, text, where):
    """A cell of a frame against the text of a CSV cell of the console."""
    if value is None or value is pandas.NA or (isinstance(value, float) and math.isnan(value)):
        assert text == "", where
    elif isinstance(value, (bool, numpy.bool_)):
        assert text == str(int(value)), where
    elif isinstance(value, str):
        assert text == value, where
    else:
        assert bits(float(text)) == bits(value), f"{where}: {value!r} != {text}"


def csv_rows(text):
    return list(csv.reader(io.StringIO(text)))


TRAINING = random_phrases(17, 30)
# "qz" holds a symbol no training phrase has: a position without a rank.
TEST = ["ab ba cab", "да нет мир", "ab qz"]


@pytest.fixture
def evaluated(tmp_path):
    path = write_database_file(tmp_path / "db.txt", TRAINING)
    test = write_database_file(tmp_path / "test.txt", TEST)
    arguments = ["evaluate", "--db", str(path), "--test", str(test), "--steps", "2", "--top",
                 "3", "--baseline", "frequent", "--baseline", "ppm:2"]
    db = sentoria.Database(threads=2)
    db.load(path)
    details = []
    results = db.evaluate(test, steps=2, top=3, baselines=["frequent", "ppm:2"], details=details)
    return arguments, results, details


def test_the_results_frame_is_the_table_of_evaluate_csv(evaluated):
    arguments, results, _ = evaluated
    header, *rows = csv_rows(cli_text(*arguments, "--csv", threads=2))
    frame = sentoria.results_frame(results)
    assert list(frame.columns) == header
    assert len(frame) == len(rows) == 2 * 3  # steps × models
    for (index, row), expected in zip(frame.iterrows(), rows, strict=True):
        for column, text in zip(header, expected, strict=True):
            if column not in COSTS:  # the times and the peak memory of another run
                assert_cell(row[column], text, f"row {index}, {column}")
    assert sentoria.results_frame([]).empty


def test_the_details_frames_have_a_row_per_position_and_per_continuation_and_model(evaluated):
    _, results, details = evaluated
    positions = sentoria.details_frame(details)
    models = ["sentoria", "frequent", "ppm:2"]
    assert len(positions) == 2 * results[0]["positions"] * len(models)
    assert list(positions.columns) == ["step", "test_set", "phrase", "position", "prefix", "code",
                                       "symbol", "model", "rank", "tied", "top", "top_weights"]
    assert positions["rank"].dtype == "Int64"
    records = [d for d in details if d["kind"] == "position"]
    for (_, row), (detail, model) in zip(
            positions.iterrows(), [(d, m) for d in records for m in d["models"]], strict=True):
        assert (row["step"], row["position"], row["prefix"], row["model"]) == \
            (detail["step"], detail["position"], detail["prefix"], model["model"])
        assert (row["rank"] is pandas.NA) == (model["rank"] is None)
        assert row["top"] == "".join(item["symbol"] for item in model["top"])
        assert [bits(w) for w in row["top_weights"]] == [bits(i["weight"]) for i in model["top"]]
    # "z" of "ab qz" is in no training phrase: no model ranks it.
    unseen = positions[positions["symbol"] == "z"]
    assert len(unseen) == 2 * len(models) and unseen["rank"].isna().all()

    continuations = sentoria.details_frame(details, kind="continuation")
    assert list(continuations.columns) == ["step", "test_set", "phrase", "position", "expected",
                                           "model", "answer", "recalled", "agreeing"]
    assert len(continuations) == 2 * len(TEST) * len(models)
    assert list(continuations["expected"][:3]) == [TEST[0]] * 3
    with pytest.raises(ValueError, match="kind needs 'position' or 'continuation'"):
        sentoria.details_frame(details, kind="step")


def test_the_questionnaire_frames_are_the_rows_of_anketa_csv(tmp_path):
    path = write_database_file(tmp_path / "db.txt", TRAINING)
    questionnaire = tmp_path / "q.anc"
    questionnaire.write_bytes("\r\n".join([
        ";$GROUP first", "ab", "ab ba", "да", "да нет",
        ";$GROUP вторая", "cab", "cab ca", ""]).encode("cp1251"))
    header, *rows = csv_rows(cli_text("anketa", str(questionnaire), "--db", str(path),
                                      "--max-length", "4", "--csv"))
    db = sentoria.Database()
    db.load(path)
    results = db.run_questionnaire(questionnaire, max_length=4)

    questions = sentoria.questionnaire_frame(results)
    question_rows = [dict(zip(header, row)) for row in rows if row[0] == "question"]
    assert list(questions.columns) == ["number", "group", "question", "expected", "answer",
                                       "right", "stop", "appended"]
    assert len(questions) == len(question_rows) == 3
    for (index, row), expected in zip(questions.iterrows(), question_rows, strict=True):
        for column in questions.columns:
            assert_cell(row[column], expected[column], f"question {index}, {column}")

    steps = sentoria.questionnaire_frame(results, kind="step")
    step_rows = [dict(zip(header, row)) for row in rows if row[0] == "step"]
    assert list(steps.columns) == ["number", "group", "question", "step", "code", "symbol",
                                   "weight"]
    assert len(steps) == len(step_rows) == sum(len(r["steps"]) for r in results
                                               if r["kind"] == "question") > 0
    for (index, row), expected in zip(steps.iterrows(), step_rows, strict=True):
        for column in steps.columns:
            assert_cell(row[column], expected[column], f"step {index}, {column}")

    groups = sentoria.questionnaire_frame(results, kind="group")
    assert list(groups.columns) == ["kind", "group", "asked", "right", "percent"]
    group_rows = [dict(zip(header, row)) for row in rows if row[0] in ("group", "total")]
    assert list(groups["kind"]) == ["group", "group", "total"]
    for (index, row), expected in zip(groups.iterrows(), group_rows, strict=True):
        for column in groups.columns:
            assert_cell(row[column], expected[column], f"group row {index}, {column}")
    with pytest.raises(ValueError, match="kind needs 'question', 'step' or 'group'"):
        sentoria.questionnaire_frame(results, kind="total")
