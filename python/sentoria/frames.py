"""Results as flat pandas tables: an evaluation's steps, its details and a questionnaire's answers,
a row per model where the results hold one per model, the columns in the results' order."""

import pandas


def _rows_per_model(records, flat_model):
    """A row per record and model: the record's members but its models, then the model's, as
    flat_model lays them out."""
    rows = []
    for record in records:
        common = {key: value for key, value in record.items() if key not in ("kind", "models")}
        rows.extend({**common, **flat_model(model)} for model in record["models"])
    return rows


def _frame(rows, columns=None):
    return pandas.DataFrame.from_records(rows, columns=columns)


def results_frame(results):
    """The steps of an evaluation (what Database.evaluate and sentoria.study.evaluate return) as a
    DataFrame of a row per step, test set and model, with the columns of `sentoria-cli evaluate
    --csv`: step, steps, training, test_set, test, split, top, positions, continuations,
    continued_symbols, complete, sampled, of_positions, of_continuations, build_seconds, seconds,
    peak_memory, model, top1, topk, mrr, empty, tied, recalled, recall, agreement (a share is NaN
    where there was nothing to count)."""
    return _frame(_rows_per_model(results, dict))


def _flat_position_model(model):
    flat = {key: value for key, value in model.items() if key != "top"}
    flat["top"] = "".join(item["symbol"] for item in model["top"])
    flat["top_weights"] = tuple(item["weight"] for item in model["top"])
    return flat


def details_frame(details, kind="position"):
    """The details of an evaluation (the dicts that Database.evaluate appends to details) of one
    kind as a DataFrame: for "position", a row per position and model (step, test_set, phrase,
    position, prefix, code, symbol, model, rank, tied, top: the symbols of the model's first K
    items in order, top_weights: their weights), rank a nullable integer, missing where the true
    symbol was not in the forecast; for "continuation", a row per continuation and model (step,
    test_set, phrase, position, expected, model, answer, recalled, agreeing)."""
    if kind not in ("position", "continuation"):
        raise ValueError(f"kind needs 'position' or 'continuation', not {kind!r}")
    records = [detail for detail in details if detail["kind"] == kind]
    if kind == "continuation":
        return _frame(_rows_per_model(records, dict))
    frame = _frame(_rows_per_model(records, _flat_position_model))
    if "rank" in frame:
        frame["rank"] = frame["rank"].astype("Int64")
    return frame


_QUESTION_COLUMNS = ["number", "group", "question", "expected", "answer", "right", "stop",
                     "appended"]
_STEP_COLUMNS = ["number", "group", "question", "step", "code", "symbol", "weight"]
_GROUP_COLUMNS = ["kind", "group", "asked", "right", "percent"]


def _questions(results):
    return enumerate((r for r in results if r["kind"] == "question"), 1)


def questionnaire_frame(results, kind="question"):
    """A questionnaire's results (what Database.run_questionnaire returns) as a DataFrame, the
    rows of `sentoria-cli anketa --csv` of one kind: for "question", a row per question (number,
    from 1 in the run, group, question, expected, answer, right, stop, appended: the number of
    symbols the answer appended); for "step", a row per appended symbol (the question's number,
    group and question, step from 1, code, symbol, weight); for "group", the rows of its result
    table (kind "group", then "total"; group, asked, right, percent)."""
    if kind == "question":
        rows = [{"number": number, **{key: result[key] for key in _QUESTION_COLUMNS[1:-1]},
                 "appended": len(result["steps"])} for number, result in _questions(results)]
        return _frame(rows, _QUESTION_COLUMNS)
    if kind == "step":
        rows = [{"number": number, "group": result["group"], "question": result["question"],
                 "step": step, **appended}
                for number, result in _questions(results)
                for step, appended in enumerate(result["steps"], 1)]
        return _frame(rows, _STEP_COLUMNS)
    if kind == "group":
        rows = [{key: result[key] for key in _GROUP_COLUMNS}
                for result in results if result["kind"] in ("group", "total")]
        return _frame(rows, _GROUP_COLUMNS)
    raise ValueError(f"kind needs 'question', 'step' or 'group', not {kind!r}")
