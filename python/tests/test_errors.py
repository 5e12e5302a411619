"""The program's errors as Python's exceptions, with the program's messages, and the database
left as it was."""

import os
import stat
import warnings

import pytest

import sentoria

from conftest import write_database_file


@pytest.fixture
def db():
    database = sentoria.Database(threads=2)
    database.add("abcdef+")
    return database


@pytest.mark.parametrize("call, message", [
    (lambda d: d.add("кот 中"), "'кот 中': the character 中 (U+4E2D) is not in Windows-1251"),
    (lambda d: d.forecast("😀"), "the character 😀 (U+1F600) is not in Windows-1251"),
    (lambda d: d.add("two\nlines"), "a phrase is one line of the database file"),
    (lambda d: d.add("nul\0"), "a phrase is one line of the database file"),
    (lambda d: d.continue_("ab", max_length=0), "max_length needs a whole number of at least 1"),
    (lambda d: d.load("x.txt", encoding="koi8-r"), "encoding needs cp1251 or utf-8, not 'koi8-r'"),
    (lambda d: d.evaluate(["abc"], split="third"), "split needs 'half' or a whole number"),
    (lambda d: d.evaluate(["abc"], split=-1), "split needs 'half' or a whole number"),
    (lambda d: d.evaluate(["abc"], split=2**40), "split needs 'half' or a whole number"),
    (lambda d: d.add("кот\ud800"),
     "'кот\\xED\\xA0\\x80': the lone surrogate \\xED\\xA0\\x80 (U+D800) is not in Windows-1251"),
    (lambda d: d.forecast("\udfff"), "the lone surrogate \\xED\\xBF\\xBF (U+DFFF)"),
    (lambda d: d.evaluate(["ab", "c\udc80"]), "the lone surrogate \\xED\\xB2\\x80 (U+DC80)"),
    (lambda d: d.evaluate(["abc"], baselines=["ppm:3", "ppm:03"]),
     "the baseline ppm:3 is given twice (as ppm:3 and ppm:03)"),
    (lambda d: d.evaluate(["abc"], baselines=["ppm:99"]),
     "unknown baseline 'ppm:99': the baselines are frequent and ppm:ORDER, ORDER from 0 to 16"),
    (lambda d: d.evaluate(["abc"], baselines=["frequent", "frequent"]),
     "the baseline frequent is given twice"),
    (lambda d: d.evaluate(["abc"], steps=2),
     "a learning curve of 2 steps needs at least as many training phrases; there are 1"),
    (lambda d: d.evaluate(["abc"], top=0), "top-K needs K of at least 1"),
    (lambda d: d.evaluate(["a\nb"]), "a phrase is one line of the database file"),
    (lambda d: d.forecast("ab", summation="fast"), "summation needs exact or grouped, not 'fast'"),
    (lambda d: d.continue_("ab", summation="Grouped"),
     "summation needs exact or grouped, not 'Grouped'"),
    (lambda d: d.explain("ab", summation=""), "summation needs exact or grouped, not ''"),
    (lambda d: d.evaluate(["abc"], summation="exact "),
     "summation needs exact or grouped, not 'exact '"),
    (lambda d: d.run_questionnaire("q.anc", summation="group"),
     "summation needs exact or grouped, not 'group'"),
    (lambda d: d.evaluate(["abc"], shard=(0, 2)),
     "shard needs None or (k, n), whole numbers with k from 1 to n, not (0, 2)"),
    (lambda d: d.evaluate(["abc"], shard=(3, 2)), "not (3, 2)"),
    (lambda d: d.evaluate(["abc"], shard="1/2"), "not '1/2'"),
    (lambda d: d.evaluate(["abc"], shard=(True, 2)), "not (True, 2)"),
    (lambda d: sentoria.merge_evaluations([]), "no shard to merge"),
    (lambda d: sentoria.merge_evaluations([{"format": "other"}]),
     "parts[0]: not an evaluation shard"),
    (lambda d: d.load("x.txt", rules="some"), "rules needs as-is, all, none or every:K (K a "
     "whole number of at least 1), not 'some'"),
    (lambda d: d.evaluate(["abc"], rules="every:0"), "rules needs as-is, all, none or every:K"),
    (lambda d: d.run_questionnaire("q.anc", rules="every:"),
     "rules needs as-is, all, none or every:K"),
    (lambda d: d.run_questionnaire("q.anc", max_length="answers"),
     "max_length needs a whole number of at least 1 or 'answer', not 'answers'"),
    (lambda d: d.run_questionnaire("q.anc", max_length=True),
     "max_length needs a whole number of at least 1 or 'answer', not True"),
    (lambda d: d.run_questionnaire("q.anc", max_length=0),
     "max_length needs a whole number of at least 1, not 0"),
    (lambda d: d.evaluate(["abc"], sizes=[1, 1]), "a learning curve's sizes rise: 1 comes after 1"),
    (lambda d: d.evaluate(["abc"], sizes=[2]),
     "a learning curve at 2 training phrases needs as many; there are 1"),
    (lambda d: d.evaluate(["abc"], sizes=[0]), "a size needs a whole number from 1"),
    (lambda d: d.evaluate(["abc"], sizes=[1], steps=2),
     "a learning curve is given by its steps or by its sizes, not by both"),
    (lambda d: d.evaluate(["abc"], sample=0), "sample needs a whole number from 1"),
    (lambda d: d.evaluate(["abc"], sample=True), "sample needs a whole number from 1"),
    (lambda d: d.evaluate(["abc"], sample=3, seed=-1), "seed needs a whole number from 0 to "
     "9007199254740991, not -1"),
    (lambda d: d.evaluate(["abc"], continuations="some"),
     "continuations needs 'sample', 'all' or 'none', not 'some'"),
    (lambda d: d.evaluate({"a": ["abc"], "b": []}), "the test set 'b' holds no phrase"),
    (lambda d: d.evaluate(["abc"], estimate=True, details=[]),
     "estimate measures nothing: it does not go with details"),
])
def test_bad_values_raise_value_error_and_change_nothing(db, call, message):
    with pytest.raises(ValueError) as error:
        call(db)
    assert message in str(error.value)
    assert db.phrases == ["abcdef+"]


def test_merge_evaluations_takes_dicts():
    with pytest.raises(TypeError) as error:
        sentoria.merge_evaluations(["shard.json"])
    assert "parts[0] is not a dict of Database.evaluate(shard=...) but str" in str(error.value)


def test_bad_thread_counts(monkeypatch):
    for threads in [0, 1025, -2]:
        with pytest.raises(ValueError, match="threads needs a whole number from 1 to 1024"):
            sentoria.Database(threads=threads)
    # Beyond any C integer: an overflow, with the same message.
    for threads in [2**70, -2**70, 2**63]:
        with pytest.raises(OverflowError, match="threads needs a whole number from 1 to 1024, "
                                                f"not {threads}$"):
            sentoria.Database(threads=threads)
    with pytest.raises(TypeError):
        sentoria.Database(threads="2")
    monkeypatch.setenv("SENTORIA_THREADS", "many")
    with pytest.raises(ValueError, match="the environment variable SENTORIA_THREADS needs a "
                                         "whole number from 1 to 1024, not 'many'"):
        sentoria.Database()


@pytest.mark.parametrize("call, message", [
    (lambda db: db.evaluate(["abc"], split=2**70),
     "split needs 'half' or a whole number of at least 0"),
    (lambda db: db.evaluate(["abc"], shard=(1, 10**30)),
     "shard needs None or \\(k, n\\), whole numbers with k from 1 to n"),
    (lambda db: db.run_questionnaire("q.anc", text=b"a\r\nab\r\n", max_length=10**30),
     "max_length needs a whole number of at least 1 or 'answer'"),
])
def test_a_number_beyond_any_count_is_an_overflow(db, call, message):
    with pytest.raises(OverflowError, match=message):
        call(db)
    assert db.phrases == ["abcdef+"]


def test_texts_are_str_or_bytes(db):
    with pytest.raises(TypeError, match="a text is a str or bytes, not int"):
        db.forecast(7)


def test_files_that_cannot_be_read_or_written_raise_os_error(db, tmp_path):
    missing = tmp_path / "missing.txt"
    for call in [lambda: db.load(missing), lambda: db.run_questionnaire(missing),
                 lambda: db.evaluate(missing)]:
        with pytest.raises(OSError, match=f"cannot read {missing}: No such file or directory"):
            call()
    with pytest.raises(OSError, match="No such file or directory"):
        db.save(tmp_path / "no such folder" / "db.txt")
    # A directory in the file's place: the old "file" stays as it was.
    (tmp_path / "dir.txt").mkdir()
    with pytest.raises(OSError):
        db.save(tmp_path / "dir.txt")
    assert (tmp_path / "dir.txt").is_dir()
    assert db.phrases == ["abcdef+"]


def test_a_save_replaces_no_pipe_and_no_read_only_file(db, tmp_path):
    pipe = tmp_path / "pipe.txt"
    os.mkfifo(pipe)
    with pytest.raises(OSError, match=f"Файл не записан: {pipe} — не обычный файл, а именованный "
                                      "канал"):
        db.save(pipe)
    assert stat.S_ISFIFO(os.lstat(pipe).st_mode)
    read_only = tmp_path / "read-only.txt"
    read_only.write_bytes(b"old\r\n")
    read_only.chmod(0o444)
    with pytest.raises(OSError, match=f"Файл не записан: {read_only} — файл только для чтения"):
        db.save(read_only)
    assert read_only.read_bytes() == b"old\r\n"
    assert stat.S_IMODE(os.lstat(read_only).st_mode) == 0o444
    assert sorted(os.listdir(tmp_path)) == ["pipe.txt", "read-only.txt"]


def test_a_utf8_file_with_a_character_outside_windows_1251_names_its_line(db, tmp_path):
    path = tmp_path / "utf8.txt"
    path.write_text("кот\nсобака 中\n", encoding="utf-8")
    with pytest.raises(ValueError, match=f"{path}: line 2: the character 中 \\(U\\+4E2D\\) is "
                                         "not in Windows-1251"):
        db.load(path, encoding="utf-8")
    assert db.phrases == ["abcdef+"]


NUL_FILE = b"ab+\r\ncd\0ef+\r\ngh+\r\nij"


def assert_every_reading_warns(db, path, text, note):
    """Every call that reads the file at path (whose bytes are text) warns once, with note."""
    for call in [lambda: db.load(path), lambda: db.run_questionnaire(path),
                 lambda: db.run_questionnaire(path, text=text), lambda: db.evaluate(path),
                 lambda: sentoria.read_phrases(path)]:
        with pytest.warns(UserWarning) as caught:
            call()
        assert [str(warning.message) for warning in caught] == [note]


def test_a_nul_byte_ends_a_files_text_with_a_warning_or_is_refused_in_utf8(tmp_path):
    path = tmp_path / "nul.txt"
    path.write_bytes(NUL_FILE)
    note = f"{path}: line 2 ends the text at a NUL byte; the 12 bytes after it are not read"
    db = sentoria.Database(threads=2)
    assert_every_reading_warns(db, path, NUL_FILE, note)
    with pytest.warns(UserWarning):
        db.load(path)
    assert db.phrases == ["ab+", "cd"]
    for call in [lambda: db.load(path, encoding="utf-8"),
                 lambda: db.run_questionnaire(path, encoding="utf-8"),
                 lambda: db.evaluate(path, encoding="utf-8")]:
        with pytest.raises(ValueError, match=f"{path}: line 2: a NUL byte, which is not text"):
            call()
    assert db.phrases == ["ab+", "cd"]


def test_a_file_that_looks_like_utf8_is_read_as_it_is_with_a_warning(tmp_path):
    path = tmp_path / "utf8.txt"
    text = "кот спит+\r\nab\r\n".encode("utf-8")
    path.write_bytes(text)
    note = (f"{path}: read as Windows-1251, but it is well-formed UTF-8 with characters beyond "
            "ASCII; if it is written in UTF-8, read it with encoding='utf-8'")
    db = sentoria.Database(threads=2)
    assert_every_reading_warns(db, path, text, note)
    # The reading stays: the UTF-8 bytes as Windows-1251 symbols; read as UTF-8, nothing is said.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert sentoria.read_phrases(path, encoding="utf-8") == ["кот спит+", "ab"]
    with pytest.warns(UserWarning):
        assert sentoria.read_phrases(path) == [text[:15].decode("cp1251") + "+", "ab"]


def test_the_memory_budget_raises_memory_error_and_keeps_the_database(db, tmp_path):
    huge = "a" * 3_000_000
    with pytest.raises(MemoryError, match="Not enough memory for this phrase: .* The database "
                                          "is unchanged."):
        db.add(huge)
    assert db.phrases == ["abcdef+"]
    assert db.forecast("abc")[0] == ("d", 100, 7.0)
    # Inside a questionnaire too, after the phrases before it.
    anketa = tmp_path / "huge.anc"
    anketa.write_bytes(b";$START_ADD\r\nxyz\r\n" + huge.encode() + b"\r\n;$END_ADD\r\n")
    with pytest.raises(MemoryError, match="Not enough memory for this phrase"):
        db.run_questionnaire(anketa)
    assert db.phrases == ["abcdef+", "xyz"]
    # And in a database file: the phrases before it stay.
    path = write_database_file(tmp_path / "huge.txt", ["uvw", huge])
    with pytest.raises(MemoryError):
        db.load(path, append=True)
    assert db.phrases == ["abcdef+", "xyz", "uvw"]
