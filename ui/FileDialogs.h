#pragma once

#include <QFileDialog>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "commands/Host.h"

// The program's filter notation ("Text files|*.txt|All|*.a;*.b") as a Qt name filter
// ("Text files (*.txt);;All (*.a *.b)"); "*.*" becomes "*", which also matches names without a
// dot.
QString QtNameFilter(const QString& filter);

// A file dialog over Parent as the two below show it, opened wide enough that its columns are not
// cut off.
std::unique_ptr<QFileDialog> NewFileDialog(QWidget* parent, const THost::TFileDialog& dialog,
                                           QFileDialog::AcceptMode mode);

// Modal file dialogs over Parent. The open dialog accepts a name of a file that does not exist;
// the save dialog replaces an existing file without asking. Both add the default extension to a
// name that has none. The chosen path, or nothing when the user cancels.
std::optional<QString> AskFileToOpen(QWidget* parent, const THost::TFileDialog& dialog);
std::optional<QString> AskFileToSave(QWidget* parent, const THost::TFileDialog& dialog);
