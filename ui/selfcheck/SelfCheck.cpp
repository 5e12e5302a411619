/*
 * Runs the catalogue's checks under a progress window and logs the report. The whole battery
 * finishes before the first line is logged; the task is then reset, and only afterwards is the
 * database panel updated.
 */
#include "SelfCheck.h"

#include "Battery.h"
#include "Catalogue.h"
#include "Report.h"

namespace {

void WriteReport(TCommandContext& context, const std::vector<std::string>& report,
                 TReportForm form) {
  // The summary is a single line and returns without ending the operation, unlike the detailed
  // form.
  if (form == TReportForm::Summary) {
    context.Log(SummaryReportLine(report));
    return;
  }
  for (size_t i = 0; i < report.size(); ++i)
    context.Log(DetailedReportLine(static_cast<int32_t>(i), report[i]));
  context.EndOperation();
}

}  // namespace

void SelfCheckCommand(TCommandContext& context, TReportForm form) {
  // The gauge's maximum is fixed at 100; the report has 101 lines.
  const TWaitFormScope progress(context, 100);
  WriteReport(context, RunBattery(context, Catalogue()), form);
  context.ResetTask();
  context.UpdateDBInfo();
}
