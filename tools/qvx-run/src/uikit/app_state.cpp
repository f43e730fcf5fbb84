#include "uikit/app_state.h"

namespace qvx {

void add_run_note(AppState& app, std::string note) {
    std::lock_guard lock(*app.lists_lock);
    app.run_notes.push_back(std::move(note));
}

}  // namespace qvx
