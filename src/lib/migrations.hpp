// The local database and the migrations that build its schema, embedded from
// migrations/*.sql when the program is built.
#pragma once

#include <string_view>
#include <vector>

#include "shell/core/sql_migrations.hpp"

namespace pennova {

inline constexpr std::string_view kNotesDatabaseUrl = "sqlite:notes.db";
// The file that URL names, in the application data folder.
inline constexpr std::string_view kNotesDatabaseFile = "notes.db";

// Versions 1 to 13 in ascending order.
const std::vector<shell::Migration>& notes_database_migrations();

}  // namespace pennova
