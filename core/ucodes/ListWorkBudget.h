// The work one display-list run may spend in the sub-lists and object chains of the object-list
// and z-sort microcodes, whose nesting multiplies the bounds of each list.
#pragma once
#include "core/Log.h"
#include "core/Types.h"

// Sub-list commands and objects together: far more than a game's frame.
constexpr u32 LIST_WORK_BUDGET = 1u << 21;

struct ListWorkBudget {
    u32 left = LIST_WORK_BUDGET;
    bool reported = false;
};

inline ListWorkBudget& listWorkBudget() {
    static ListWorkBudget budget;
    return budget;
}

// A fresh budget at each list run.
inline void resetListWorkBudget(bool) {
    listWorkBudget() = ListWorkBudget{};
}

// Spends one unit; false (logged once per list run) when none is left.
inline bool spendListWork() {
    ListWorkBudget& budget = listWorkBudget();
    if (budget.left > 0) {
        --budget.left;
        return true;
    }
    if (!budget.reported) {
        budget.reported = true;
        logMessage(LOG_LEVEL_ERROR,
                   "Display list spent %u sub-list commands and objects: the rest of it is "
                   "skipped\n",
                   LIST_WORK_BUDGET);
    }
    return false;
}
