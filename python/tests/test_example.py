"""The example: the script and its notebook hold the same code, and both run, on a small part of
the study's text, to the same figures and a PNG."""

import os
import shutil
import subprocess
import sys

import nbformat
from nbconvert.preprocessors import ExecutePreprocessor

from conftest import SOURCE_DIR

EXAMPLES = SOURCE_DIR / "examples"
sys.path.insert(0, str(EXAMPLES))
import make_notebook  # noqa: E402

SMALL = {"EXAMPLE_PHRASES": "12", "EXAMPLE_TESTS": "2", "EXAMPLE_STEPS": "2",
         "SENTORIA_THREADS": "4"}


def is_png(path):
    return path.read_bytes().startswith(b"\x89PNG\r\n\x1a\n")


def test_the_notebook_holds_the_scripts_cells():
    notebook = nbformat.read(make_notebook.NOTEBOOK, as_version=4)
    script = make_notebook.SCRIPT.read_text(encoding="utf-8")
    assert [(cell.cell_type, cell.source) for cell in notebook.cells] == \
        make_notebook.cells_of(script)
    assert [kind for kind, _ in make_notebook.cells_of(script)].count("code") >= 4


def test_the_script_and_the_notebook_plot_the_same_learning_curve(tmp_path, monkeypatch):
    # The script's picture goes into the current directory unless EXAMPLE_PNG names one.
    script_png = tmp_path / "learning-curve.png"
    environment = {name: value for name, value in os.environ.items() if name != "EXAMPLE_PNG"}
    done = subprocess.run([sys.executable, str(make_notebook.SCRIPT)], capture_output=True,
                          text=True, cwd=tmp_path, env={**environment, **SMALL})
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[-1] == "saved learning-curve.png"
    assert lines[0] == "12 phrases (2 rules), 2 test phrases, threads 4"
    assert lines[2].split() == ["phrases", "sentoria", "ppm:3", "frequent"]
    assert [line.split()[0] for line in lines[3:5]] == ["6", "12"]
    assert is_png(script_png)

    notebook_png = tmp_path / "notebook.png"
    for name, value in {**SMALL, "EXAMPLE_PNG": str(notebook_png)}.items():
        monkeypatch.setenv(name, value)
    notebook = nbformat.read(make_notebook.NOTEBOOK, as_version=4)
    ExecutePreprocessor(timeout=600).preprocess(notebook,
                                                {"metadata": {"path": str(EXAMPLES)}})
    printed = "".join(output.get("text", "") for cell in notebook.cells
                      if cell.cell_type == "code" for output in cell.outputs
                      if output.get("name") == "stdout").splitlines()
    assert printed[:-1] == lines[:-1]
    assert printed[-1] == f"saved {notebook_png}"
    assert is_png(notebook_png)


def test_the_readmes_python_example_runs_as_written(tmp_path, monkeypatch):
    # The block after the line that starts Python from the build tree, run in a folder that holds
    # the files it reads, so that what it writes stays there.
    readme = (SOURCE_DIR / "README.md").read_text(encoding="utf-8")
    after = readme.split("    PYTHONPATH=build/release/python /usr/bin/python3\n", 1)[1]
    block = after.split("```python\n", 1)[1].split("\n```\n", 1)[0]
    (tmp_path / "docs").mkdir()
    shutil.copytree(SOURCE_DIR / "docs" / "experiments", tmp_path / "docs" / "experiments")
    monkeypatch.chdir(tmp_path)
    monkeypatch.setenv("SENTORIA_THREADS", "4")
    namespace = {}
    exec(compile(block, "README.md", "exec"), namespace)
    assert namespace["db"].phrases == []
    assert (tmp_path / "copy.txt").read_bytes().count(b"\r\n") >= 5
