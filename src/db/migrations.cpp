#include "db/migrations.hpp"

#include <string>

// The scripts' exact bytes. The assembler finds the files through the include
// path (src/), and since the compiler's dependency scan does not see them,
// tests compare these bytes with the files and pin their digests.
#define FQ_EMBED_SCRIPT(symbol, file)                                       \
  asm(".section .rodata\n"                                                  \
      ".balign 8\n"                                                         \
      ".global " #symbol "_begin\n" #symbol "_begin:\n"                     \
      ".incbin \"../migrations/" file "\"\n"                                \
      ".global " #symbol "_end\n" #symbol "_end:\n"                         \
      ".previous\n");                                                       \
  extern "C" const char symbol##_begin[];                                   \
  extern "C" const char symbol##_end[];

FQ_EMBED_SCRIPT(fq_migration_1, "0001_init.sql")
FQ_EMBED_SCRIPT(fq_migration_2, "0002_ai_analyses.sql")
FQ_EMBED_SCRIPT(fq_migration_3, "0003_candles.sql")
FQ_EMBED_SCRIPT(fq_migration_4, "0004_candles_m30.sql")
FQ_EMBED_SCRIPT(fq_migration_5, "0005_screenshot_drawings.sql")
FQ_EMBED_SCRIPT(fq_migration_6, "0006_trades_optional_sl_tp.sql")
FQ_EMBED_SCRIPT(fq_migration_7, "0007_ai_cloud_providers.sql")

namespace fq {

namespace {
std::string script(const char* begin, const char* end) { return std::string(begin, end); }
}  // namespace

std::vector<sql::Migration> database_migrations() {
  return {
      {1, "init", script(fq_migration_1_begin, fq_migration_1_end)},
      {2, "ai_analyses", script(fq_migration_2_begin, fq_migration_2_end)},
      {3, "candles", script(fq_migration_3_begin, fq_migration_3_end)},
      {4, "candles_m30", script(fq_migration_4_begin, fq_migration_4_end)},
      {5, "screenshot_drawings", script(fq_migration_5_begin, fq_migration_5_end)},
      {6, "trades_optional_sl_tp", script(fq_migration_6_begin, fq_migration_6_end)},
      {7, "ai_cloud_providers", script(fq_migration_7_begin, fq_migration_7_end)},
  };
}

}  // namespace fq
