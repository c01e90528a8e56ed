#pragma once
#include "platform/app.hpp"
#include "platform/command.hpp"

namespace fq {

// candle_job_begin, candle_job_renew and candle_job_end.
void register_candle_job_commands(CommandTable& table);
// The one lease holder of the program's candle work.
void manage_candle_jobs(AppBuilder& builder);

}  // namespace fq
