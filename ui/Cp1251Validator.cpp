/*
 * Looks for the first character that Windows-1251 lacks; the validator turns down an edit that has
 * one and reports it through the callback.
 */
#include "ui/Cp1251Validator.h"

#include "text/Encoding.h"

std::optional<QString> FirstCharOutsideCp1251(QStringView text) {
  if (ToCp1251(text)) return std::nullopt;
  for (qsizetype i = 0; i < text.size();) {
    // A high surrogate that ends the text is taken alone, so the step never passes the end.
    const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const QStringView character = text.mid(i, length);
    if (!ToCp1251(character)) return character.toString();
    i += length;
  }
  return std::nullopt;
}

TCp1251Validator::TCp1251Validator(std::function<void(const QString&)> refused, QObject* parent)
    : QValidator(parent), FRefused(std::move(refused)) {}

QValidator::State TCp1251Validator::validate(QString& input, int& /*pos*/) const {
  const std::optional<QString> refused = FirstCharOutsideCp1251(input);
  if (!refused) return Acceptable;
  FRefused(*refused);
  return Invalid;
}
