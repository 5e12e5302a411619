#pragma once

#include <QString>
#include <QStringView>
#include <QValidator>
#include <functional>
#include <optional>

// The first character of Text that Windows-1251 cannot hold (a surrogate pair counts as one
// character), or nothing when the code page holds all of Text.
std::optional<QString> FirstCharOutsideCp1251(QStringView text);

// Accepts exactly the texts that Windows-1251 can hold, so that a field refuses a typed or pasted
// character outside the code page instead of letting it be replaced later. Refused is told the
// first such character of each refused edit, so that the field can say why nothing happened.
class TCp1251Validator : public QValidator {
 public:
  TCp1251Validator(std::function<void(const QString&)> refused, QObject* parent);
  State validate(QString& input, int& pos) const override;

 private:
  std::function<void(const QString&)> FRefused;
};
