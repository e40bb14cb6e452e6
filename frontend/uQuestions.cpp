/*
 * Chooses the update's question by first match: clearing the memory is tested before the mode, so
 * internal mode skips only the question about saving.
 */
#include "frontend/uQuestions.h"

#include "frontend/uOptions.h"

namespace vortel {

std::string_view UpdateQuestion(int iAppMode, bool bClearsMemory) {
  if (bClearsMemory) return cQUESTION_CLEARS_MEMORY;
  if (iAppMode >= cAPP_MODE_INTERNAL) return {};
  return cQUESTION_SAVE_MEASUREMENTS;
}

bool QuestionDefaultsToNo(std::string_view sQuestion) {
  return sQuestion == cQUESTION_CLEARS_MEMORY || sQuestion == cQUESTION_SAVE_MEASUREMENTS ||
         sQuestion == cQUESTION_CLOSE_RUNNING;
}

}  // namespace vortel
