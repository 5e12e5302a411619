"""Ctrl+C during a long call: SIGINT sent to the main thread while the call runs ends it with
KeyboardInterrupt, and the database is then as the window's break button leaves it."""

import signal
import threading
import time

import pytest

import sentoria

from conftest import bits, random_phrases, write_database_file

QUESTION = "ca bab"
NEXT_QUESTION = "b cab a"


def sigint_soon(delay=0.3):
    """SIGINT to the main thread after Delay seconds, sent from a timer thread."""
    timer = threading.Timer(delay, signal.pthread_kill,
                            (threading.main_thread().ident, signal.SIGINT))
    timer.start()
    return timer


def weights(forecast):
    return [(s, c, bits(w)) for s, c, w in forecast]


def trained(phrases, threads):
    db = sentoria.Database(threads=threads)
    for phrase in phrases:
        db.add(phrase)
    return db


# Enough phrases with rules that a forecast on one thread takes seconds.
LONG = random_phrases(21, 180)


def test_a_broken_forecast_leaves_the_database_as_a_finished_one():
    db = trained(LONG, threads=1)
    timer = sigint_soon()
    with pytest.raises(KeyboardInterrupt):
        db.forecast(QUESTION)
    timer.join()
    # A twin that finished the same forecast (on more threads: the same bits) forecasts alike.
    twin = trained(LONG, threads=8)
    twin.forecast(QUESTION)
    assert db.phrases == twin.phrases and db.alphabet == twin.alphabet
    assert weights(db.forecast(NEXT_QUESTION)) == weights(twin.forecast(NEXT_QUESTION))


def test_a_handler_that_does_not_raise_lets_the_call_finish():
    caught = []
    previous = signal.signal(signal.SIGINT, lambda number, frame: caught.append(number))
    try:
        db = trained(LONG[:120], threads=1)
        timer = sigint_soon(0.05)
        forecast = db.forecast(QUESTION)
        timer.join()
    finally:
        signal.signal(signal.SIGINT, previous)
    assert caught == [signal.SIGINT]
    assert weights(forecast) == weights(trained(LONG[:120], threads=8).forecast(QUESTION))


def test_a_broken_load_keeps_the_phrases_loaded_so_far(tmp_path):
    phrases = random_phrases(22, 1500, rule_every=1000)
    path = write_database_file(tmp_path / "big.txt", phrases)
    db = sentoria.Database(threads=1)
    timer = sigint_soon()
    with pytest.raises(KeyboardInterrupt):
        db.load(path)
    timer.join()
    loaded = db.phrases
    assert 0 < len(loaded) < len(phrases)
    assert loaded == phrases[:len(loaded)]
    # It goes on as a database of those phrases does.
    db.add("ab ca+")
    twin = trained(loaded + ["ab ca+"], threads=8)
    assert weights(db.forecast("ab")) == weights(twin.forecast("ab"))


def test_a_broken_evaluation_gives_what_it_measured():
    db = trained(random_phrases(23, 60), threads=1)
    timer = sigint_soon(0.5)
    with pytest.raises(KeyboardInterrupt) as broken:
        db.evaluate(random_phrases(24, 40), steps=2, baselines=["ppm:3"])
    timer.join()
    # The break falls in either step, as fast as the machine is: the steps before it are whole,
    # the one it falls in is not.
    partial = broken.value.partial
    assert [step["step"] for step in partial] in ([1], [1, 2])
    assert [step["complete"] for step in partial] == [True] * (len(partial) - 1) + [False]
    assert partial[0]["positions"] > 0
    # The database itself is not what an evaluation trains: it is as it was.
    assert db.phrases == random_phrases(23, 60)


def test_a_broken_questionnaire_gives_the_answers_so_far(tmp_path):
    path = tmp_path / "long.anc"
    questions = [" ".join(["ab", "ca", "мир"][i % 3] for i in range(k)) for k in range(1, 400)]
    path.write_bytes("\r\n".join(line for q in questions for line in (q, q + " да"))
                     .encode("cp1251"))
    db = trained(random_phrases(25, 60), threads=1)
    timer = sigint_soon(0.5)
    with pytest.raises(KeyboardInterrupt) as broken:
        db.run_questionnaire(path, max_length=30)
    timer.join()
    partial = broken.value.partial
    answered = [r for r in partial if r["kind"] == "question"]
    assert 0 < len(answered) < len(questions)
    assert partial[-1]["kind"] == "total" and partial[-1]["asked"] == len(answered)


def test_a_call_waiting_for_its_turn_takes_ctrl_c_without_touching_the_database():
    db = trained(LONG, threads=1)
    other = {}

    def long_call():
        other["forecast"] = weights(db.forecast(QUESTION))

    worker = threading.Thread(target=long_call)
    worker.start()
    time.sleep(0.2)  # the other thread takes its turn at once
    timer = sigint_soon(0.3)
    with pytest.raises(KeyboardInterrupt):
        # Its turn comes only once the other thread's forecast, seconds long, has ended.
        db.add("never added+")
    # The interrupt came while the other call still ran, and that call goes on to its end.
    assert worker.is_alive()
    timer.join()
    worker.join()
    twin = trained(LONG, threads=8)
    assert other["forecast"] == weights(twin.forecast(QUESTION))
    assert db.phrases == LONG
    assert weights(db.forecast(NEXT_QUESTION)) == weights(twin.forecast(NEXT_QUESTION))
