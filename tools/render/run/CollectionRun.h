#pragma once

#include "tools/render/plan/OutputPlan.h"

// Renders a checked plan's files, several at once: skips what an earlier run already did
// (--skip-done), appends one record per file to the run report, shows the run's progress on
// stderr, and prints the report (text or JSON) when all are done. Returns the process's exit
// code: 0 when every file was rendered or skipped, 2 when a failure was the command line's, else 1.
namespace CollectionRun
{
int run (const RenderOptions& options, const OutputPlan::Plan& plan);

// --dry-run: prints each file the run would render or skip (--skip-done reads the report and
// hashes the inputs as a run does) and a tally, and renders and writes nothing. With --quiet,
// prints nothing. Returns 0, or 1 when folders could not be read, as a run would.
int dryRun (const RenderOptions& options, const OutputPlan::Plan& plan);

// --qc-report with report files in place of inputs: the page of finished runs (every record of
// every file, oldest first). Returns 0, or 1 when a report or the page could not be read or written.
int pageOfReports (const RenderOptions& options);
} // namespace CollectionRun
