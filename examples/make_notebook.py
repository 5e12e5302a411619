"""Writes learning_curve.ipynb from learning_curve.py: each "# %%" part of the script is a cell,
"# %% [markdown]" parts markdown cells (their lines without the leading "# ")."""

import pathlib

import nbformat

HERE = pathlib.Path(__file__).resolve().parent
SCRIPT = HERE / "learning_curve.py"
NOTEBOOK = HERE / "learning_curve.ipynb"


def cells_of(script):
    """The script's parts as (kind, source) pairs, kind "markdown" or "code"."""
    cells = []
    for part in script.split("# %%")[1:]:
        marker, _, body = part.partition("\n")
        if marker.strip() == "[markdown]":
            lines = [line[2:] if line.startswith("# ") else line.lstrip("#")
                     for line in body.strip().splitlines()]
            cells.append(("markdown", "\n".join(lines)))
        else:
            cells.append(("code", body.strip()))
    return cells


def notebook_of(script):
    notebook = nbformat.v4.new_notebook()
    notebook.metadata["kernelspec"] = {"name": "python3", "display_name": "Python 3",
                                       "language": "python"}
    # Ids by place, so that writing it again changes nothing but what the script changed.
    notebook.cells = [nbformat.v4.new_markdown_cell(source, id=f"cell-{i}") if kind == "markdown"
                      else nbformat.v4.new_code_cell(source, id=f"cell-{i}")
                      for i, (kind, source) in enumerate(cells_of(script))]
    return notebook


if __name__ == "__main__":
    nbformat.write(notebook_of(SCRIPT.read_text(encoding="utf-8")), NOTEBOOK)
    print(f"wrote {NOTEBOOK}")
