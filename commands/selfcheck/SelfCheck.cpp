#include "commands/selfcheck/SelfCheck.h"

#include "commands/dbfile/DbFile.h"
#include "commands/selfcheck/Battery.h"
#include "commands/selfcheck/Catalogue.h"
#include "commands/selfcheck/Report.h"
#include "text/Cp1251Literal.h"

namespace {

void WriteReport(TCommandContext& context, const TBatteryReport& report, TReportForm form) {
  if (form == TReportForm::Summary) {
    context.Log(SummaryReportLine(report.Lines));
  } else {
    for (size_t i = 0; i < report.Lines.size(); ++i)
      context.Log(DetailedReportLine(static_cast<int32_t>(i), report.Lines[i]));
  }
  if (report.Interrupted) context.Log(Cp1251("Тестирование прервано"));
  if (form == TReportForm::Detailed) context.EndOperation();
}

}  // namespace

void SelfCheckCommand(TCommandContext& context, TReportForm form) {
  if (!MayDiscardDataBase(context)) return;
  // The gauge's maximum is fixed at 100; the report has 101 lines.
  const TWaitFormScope progress(context, 100);
  WriteReport(context, RunBattery(context, Catalogue(), context.ForecastOptions()), form);
  context.ResetTask();
  // The file named there no longer holds what the database does.
  context.Host().SetDataBaseFileName(QString());
  context.UpdateDBInfo();
}
