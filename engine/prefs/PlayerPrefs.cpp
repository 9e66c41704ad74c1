/*
 * Keeps typed key/value pairs in one SQLite table, through a single connection shared by the whole
 * process. Each public call takes the store mutex; those that read or write entries then ask
 * Current() for the store, which opens it at the default path when none is open, and run one
 * prepared statement on it. A value is stored with a type tag, and a get of another type yields
 * the caller's default. A store inherited across fork() is abandoned and replaced, never used.
 * SQLite failures surface as PlayerPrefsError.
 */
#include "engine/prefs/PlayerPrefs.h"

#include "engine/core/FileUtil.h"
#include "engine/core/Log.h"
#include "engine/device/Application.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>

#include <unistd.h>

namespace engine {
namespace {

// The value column's meaning; a get of another type yields the caller's default.
enum ValueType : int { TYPE_STRING = 1, TYPE_INT = 2, TYPE_FLOAT = 3 };

// The value column has no declared type, so SQLite keeps each value as it was bound: an integer
// comes back as an integer. WITHOUT ROWID stores the rows in the key's own tree, so a lookup by
// key needs one search.
const char* const SCHEMA = "CREATE TABLE IF NOT EXISTS prefs ("
                           " key TEXT PRIMARY KEY NOT NULL,"
                           " type INTEGER NOT NULL,"
                           " value"
                           ") WITHOUT ROWID";

// Owns one prepared statement. Finalizing null does nothing, so a statement that was never
// prepared, or that FinalizeAll has cleared, needs no special case.
class Statement {
public:
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(m_Stmt); }
    // A reference to the pointer itself, so that Prepare can fill it and FinalizeAll can null it.
    sqlite3_stmt*& Slot() { return m_Stmt; }
    sqlite3_stmt* Get() const { return m_Stmt; }

private:
    sqlite3_stmt* m_Stmt = nullptr;
};

// Leaves a statement ready for the next use whichever way the caller exits.
class Use {
public:
    explicit Use(sqlite3_stmt* stmt) : m_Stmt(stmt) {}
    // A SELECT that stopped on a row keeps its read open until the reset, and SQLite refuses new
    // bindings on a statement that has been stepped but not reset. The reset leaves bound values
    // in place, so they are cleared separately. Its result is ignored because it only repeats an
    // error that Step has already thrown.
    ~Use() {
        sqlite3_reset(m_Stmt);
        sqlite3_clear_bindings(m_Stmt);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

private:
    sqlite3_stmt* m_Stmt;
};

// Rows of a pragma's answer, gathered by a callback that SQLite (C code) calls: it lets nothing
// through, and a failure (an allocation) aborts the query with its reason kept.
struct RowCollector {
    // The first column of each row, in the order SQLite delivers them.
    std::vector<std::string> rows;
    std::string error;

    static int Collect(void* self, int n, char** values, char**) noexcept {
        auto& collector = *static_cast<RowCollector*>(self);
        try {
            // An SQL NULL arrives as a null pointer and is skipped.
            if (n > 0 && values[0]) collector.rows.emplace_back(values[0]);
            return 0;
        } catch (const std::exception& ex) {
            collector.error = ex.what();
        } catch (...) {
            collector.error = "unknown error";
        }
        return 1; // non-zero: SQLite stops the query with SQLITE_ABORT
    }
};

// One open connection with its prepared statements. The constructor either completes or throws,
// and since a constructor that throws never reaches ~Store, each failure path closes the
// connection itself. There is no locking in here: the callers hold the store mutex.
class Store {
public:
    explicit Store(std::string path) : m_Path(std::move(path)), m_Pid(::getpid()) {
        // A link at the store's place could point at any file this user may write: refused, as
        // the data folder's lock file refuses one.
        int rc = sqlite3_open_v2(m_Path.c_str(), &m_Db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
        if (rc != SQLITE_OK) OpenFailed(rc);
        sqlite3_extended_result_codes(m_Db, 1);
        // Another process (or a second store on the same file) may hold the write lock briefly.
        sqlite3_busy_timeout(m_Db, 5000);

        // The first statement reads the header: a file that is not a store fails here.
        RowCollector journal;
        rc = sqlite3_exec(m_Db, "PRAGMA journal_mode=WAL", &RowCollector::Collect, &journal, nullptr);
        // Tested before rc: a failed callback also makes rc SQLITE_ABORT, whose general message
        // would hide the real reason.
        if (!journal.error.empty()) CollectFailed("PRAGMA journal_mode", journal.error);
        if (rc != SQLITE_OK) OpenFailed(rc);
        const std::string mode = journal.rows.empty() ? std::string() : journal.rows.back();
        if (mode != "wal")
            Log::Warning("preference store '" + m_Path + "' keeps journal mode '" + mode +
                         "' (write-ahead log refused)");
        // With a write-ahead log, FULL syncs the log at each commit, so a finished Set survives a
        // power cut; NORMAL could lose the latest ones.
        Exec("PRAGMA synchronous=FULL");
        CheckIntegrity();
        // The table has to exist before the statements below are prepared, because preparing
        // against a missing table fails.
        Exec(SCHEMA);

        Prepare(m_Get, "SELECT type, value FROM prefs WHERE key = ?1");
        Prepare(m_Has, "SELECT 1 FROM prefs WHERE key = ?1");
        // An existing key has both its type and its value replaced, so a key set as an int and
        // then as a string holds only the string.
        Prepare(m_Set, "INSERT INTO prefs (key, type, value) VALUES (?1, ?2, ?3) "
                       "ON CONFLICT (key) DO UPDATE SET type = excluded.type, value = excluded.value");
        Prepare(m_Delete, "DELETE FROM prefs WHERE key = ?1");
        Prepare(m_DeleteAll, "DELETE FROM prefs");
        // The casts make length() count bytes instead of characters: key "name" with value "José"
        // gives 4 + 5 = 9. Numbers count as their text, so 12345 adds 5. The inner coalesce covers
        // a NULL value, the outer one an empty table, where sum() is NULL.
        Prepare(m_Usage, "SELECT count(*), coalesce(sum(length(CAST(key AS BLOB)) + "
                         "coalesce(length(CAST(value AS BLOB)), 0)), 0) FROM prefs");
    }

    ~Store() {
        // The statements must go before the connection; a child of fork() must not close the
        // parent's connection (it could checkpoint and remove the log the parent still uses).
        FinalizeAll();
        if (m_Pid == ::getpid()) sqlite3_close_v2(m_Db);
    }

    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const std::string& Path() const { return m_Path; }
    bool OwnedByThisProcess() const { return m_Pid == ::getpid(); }

    // The type is not looked at, so a key can exist here while a get of another type still returns
    // its default.
    bool Has(const std::string& key) {
        Use use(m_Has.Get());
        BindKey(m_Has.Get(), key);
        return Step(m_Has.Get(), "read") == SQLITE_ROW;
    }

    // Calls read(stmt) on the value column when the key holds a value of that type.
    template <typename T, typename Read>
    T Get(const std::string& key, ValueType type, T fallback, Read read) {
        // Declared before the binding, so the statement is reset even when BindKey or Step throws.
        Use use(m_Get.Get());
        BindKey(m_Get.Get(), key);
        if (Step(m_Get.Get(), "read") != SQLITE_ROW) return fallback;
        // No conversion between types: the string "5" read as an int gives the fallback.
        if (sqlite3_column_int(m_Get.Get(), 0) != type) return fallback;
        // The read has to return a copy. The result is built before use resets the statement, and
        // the reset invalidates the column's text pointer.
        return read(m_Get.Get(), fallback);
    }

    template <typename Bind>
    void Set(const std::string& key, ValueType type, Bind bind) {
        Use use(m_Set.Get());
        BindKey(m_Set.Get(), key);
        Check(sqlite3_bind_int(m_Set.Get(), 2, type), "write");
        Check(bind(m_Set.Get(), 3), "write");
        // No transaction is opened around it, so the step commits the row on its own before Set
        // returns. A write lock held elsewhere for longer than the busy timeout ends as an
        // exception.
        Step(m_Set.Get(), "write");
    }

    // A key that does not exist is no error: the statement simply removes no row.
    void Delete(const std::string& key) {
        Use use(m_Delete.Get());
        BindKey(m_Delete.Get(), key);
        Step(m_Delete.Get(), "delete");
    }

    void DeleteAll() {
        Use use(m_DeleteAll.Get());
        Step(m_DeleteAll.Get(), "delete");
    }

    PlayerPrefsUsage Usage() {
        Use use(m_Usage.Get());
        PlayerPrefsUsage usage;
        if (Step(m_Usage.Get(), "read") != SQLITE_ROW) return usage;
        usage.keys = static_cast<size_t>(sqlite3_column_int64(m_Usage.Get(), 0));
        usage.bytes = static_cast<uint64_t>(sqlite3_column_int64(m_Usage.Get(), 1));
        return usage;
    }

private:
    // Ends a failed open; called only while the constructor runs. The message is copied before the
    // close because its text belongs to the connection. SQLite usually hands out a connection even
    // when opening fails, and m_Db is null only if it could not allocate one.
    [[noreturn]] void OpenFailed(int rc) {
        // Extended codes are switched on only after a successful open, so the rc of the open
        // itself carries just the general "cannot open"; the connection is asked for the exact
        // one.
        if ((m_Db ? sqlite3_extended_errcode(m_Db) : rc) == SQLITE_CANTOPEN_SYMLINK) {
            if (m_Db) sqlite3_close_v2(m_Db);
            m_Db = nullptr;
            throw PlayerPrefsError("preference store '" + m_Path +
                                   "' is a symbolic link, which is not followed: " + "remove the link");
        }
        std::string msg = m_Db ? sqlite3_errmsg(m_Db) : sqlite3_errstr(rc);
        // Adds the system's reason when there is one, as in "unable to open database file
        // (Permission denied)".
        if (int err = m_Db ? sqlite3_system_errno(m_Db) : 0) msg += std::string(" (") + std::strerror(err) + ")";
        if (m_Db) sqlite3_close_v2(m_Db);
        m_Db = nullptr;
        throw PlayerPrefsError("preference store '" + m_Path + "' cannot be opened: " + msg);
    }

    [[noreturn]] void CollectFailed(const char* query, const std::string& reason) {
        if (m_Db) sqlite3_close_v2(m_Db);
        m_Db = nullptr;
        throw PlayerPrefsError("preference store '" + m_Path + "' cannot be opened: reading the answer to " + query +
                               " failed: " + reason);
    }

    void Exec(const char* sql) {
        int rc = sqlite3_exec(m_Db, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) OpenFailedKeepingStatements(rc);
    }

    // Finalizes whatever has been prepared so far, then ends the open. If the fourth Prepare
    // fails, three statements are released and the null ones are passed over.
    [[noreturn]] void OpenFailedKeepingStatements(int rc) {
        FinalizeAll();
        OpenFailed(rc);
    }

    // A damaged page would otherwise surface later as a failed get in the middle of a flow;
    // the store is small, so the quick check costs little at open.
    void CheckIntegrity() {
        RowCollector check;
        // A sound file answers with the single row "ok"; otherwise the rows carry at most 3
        // findings.
        int rc = sqlite3_exec(m_Db, "PRAGMA quick_check(3)", &RowCollector::Collect, &check, nullptr);
        if (!check.error.empty()) {
            FinalizeAll();
            CollectFailed("PRAGMA quick_check", check.error);
        }
        if (rc != SQLITE_OK) OpenFailedKeepingStatements(rc);
        std::string verdict;
        // A row may itself hold several lines, so the rows are joined with newlines here and split
        // again line by line below.
        for (const std::string& row : check.rows) verdict += (verdict.empty() ? "" : "\n") + row;
        if (verdict != "ok") {
            // One line for the log: drop the line naming the schema, join the findings.
            std::string findings;
            size_t start = 0;
            // The last line has no newline, so end becomes the size and start moves one past it,
            // which stops the loop. For "a\nb" (size 3), start goes 0, 2, 4. The lines "*** in
            // database main ***", "Page 3: x", "Page 5: y" become "Page 3: x; Page 5: y".
            while (start <= verdict.size()) {
                size_t end = verdict.find('\n', start);
                if (end == std::string::npos) end = verdict.size();
                std::string_view line(verdict.data() + start, end - start);
                if (!line.empty() && line.rfind("*** in database", 0) != 0)
                    findings += (findings.empty() ? "" : "; ") + std::string(line);
                start = end + 1;
            }
            // If nothing but the heading was reported, the raw text is kept so that the error
            // still says something.
            verdict = findings.empty() ? verdict : findings;
            sqlite3_close_v2(m_Db);
            m_Db = nullptr;
            throw PlayerPrefsError("preference store '" + m_Path + "' is corrupt: " + verdict);
        }
    }

    void Prepare(Statement& stmt, const char* sql) {
        // The persistent flag tells SQLite that the statement will be kept and reused for a long
        // time.
        int rc = sqlite3_prepare_v3(m_Db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt.Slot(), nullptr);
        if (rc != SQLITE_OK) OpenFailedKeepingStatements(rc);
    }

    void FinalizeAll() {
        // A statement added to Store belongs in this list too: sqlite3_close_v2 puts off the real
        // close until the last statement is gone. Nulling the slot keeps ~Statement from
        // finalizing it a second time.
        for (Statement* s : {&m_Get, &m_Has, &m_Set, &m_Delete, &m_DeleteAll, &m_Usage}) {
            sqlite3_finalize(s->Get());
            s->Slot() = nullptr;
        }
    }

    void BindKey(sqlite3_stmt* stmt, const std::string& key) {
        // SQLITE_TRANSIENT has SQLite copy the bytes, so the key need not outlive the call. An
        // empty key is bound as empty text, not as NULL, and works like other keys.
        Check(sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT), "bind");
    }

    void Check(int rc, const char* what) {
        if (rc != SQLITE_OK) Failed(rc, what);
    }

    // Returns SQLITE_ROW or SQLITE_DONE, which the caller tells apart; other results throw.
    int Step(sqlite3_stmt* stmt, const char* what) {
        int rc = sqlite3_step(stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) Failed(rc, what);
        return rc;
    }

    [[noreturn]] void Failed(int rc, const char* what) {
        const char* msg = sqlite3_errmsg(m_Db);
        throw PlayerPrefsError("preference store '" + m_Path + "': " + what +
                               " failed: " + (msg ? msg : sqlite3_errstr(rc)));
    }

    std::string m_Path;
    // The process that opened the connection. A different getpid() later means that this object
    // was inherited through fork().
    pid_t m_Pid;
    sqlite3* m_Db = nullptr;
    Statement m_Get, m_Has, m_Set, m_Delete, m_DeleteAll, m_Usage;
};

// A local static is built on first use, so preferences also work from another file's static
// initializers. Callers lock before they touch CurrentStore(), so the mutex is built first and
// destroyed after the store.
std::mutex& StoreMutex() {
    static std::mutex m;
    return m;
}

std::unique_ptr<Store>& CurrentStore() {
    static std::unique_ptr<Store> store;
    return store;
}

void DropCurrent() {
    auto& store = CurrentStore();
    if (store && !store->OwnedByThisProcess()) {
        // Inherited across fork(): its connection belongs to the parent, so it is abandoned.
        (void)store.release();
        return;
    }
    store.reset();
}

// Caller holds the lock.
Store& Current() {
    auto& store = CurrentStore();
    if (store && !store->OwnedByThisProcess()) DropCurrent();
    if (!store) {
        std::string path = PlayerPrefs::DefaultPath();
        // SQLite creates a missing file but not a missing folder.
        CreateDirectories(Application::PersistentDataPath());
        store = std::make_unique<Store>(path);
    }
    return *store;
}

} // namespace

std::string PlayerPrefs::DefaultPath() { return Application::PersistentDataPath() + "/prefs.sqlite3"; }

// The old store is closed before the new one opens. If the new one throws, no store is left open,
// and the next get or set opens the default path. The folder of path has to exist already, since
// only Current() creates one.
void PlayerPrefs::Open(const std::string& path) {
    std::lock_guard lock(StoreMutex());
    DropCurrent();
    CurrentStore() = std::make_unique<Store>(path);
}

// Not final: the next get or set opens a store again, at DefaultPath() even if Open had been given
// another path.
void PlayerPrefs::Close() {
    std::lock_guard lock(StoreMutex());
    DropCurrent();
}

// Only reports and never opens a store; the result is empty while none is open.
std::string PlayerPrefs::Path() {
    std::lock_guard lock(StoreMutex());
    auto& store = CurrentStore();
    return store ? store->Path() : std::string();
}

bool PlayerPrefs::HasKey(const std::string& key) {
    std::lock_guard lock(StoreMutex());
    return Current().Has(key);
}

void PlayerPrefs::DeleteKey(const std::string& key) {
    std::lock_guard lock(StoreMutex());
    Current().Delete(key);
}

void PlayerPrefs::DeleteAll() {
    std::lock_guard lock(StoreMutex());
    Current().DeleteAll();
}

void PlayerPrefs::SetString(const std::string& key, const std::string& value) {
    std::lock_guard lock(StoreMutex());
    Current().Set(key, TYPE_STRING, [&](sqlite3_stmt* stmt, int col) {
        return sqlite3_bind_text(stmt, col, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    });
}

void PlayerPrefs::SetInt(const std::string& key, int value) {
    std::lock_guard lock(StoreMutex());
    Current().Set(key, TYPE_INT, [&](sqlite3_stmt* stmt, int col) { return sqlite3_bind_int(stmt, col, value); });
}

void PlayerPrefs::SetFloat(const std::string& key, float value) {
    std::lock_guard lock(StoreMutex());
    Current().Set(key, TYPE_FLOAT, [&](sqlite3_stmt* stmt, int col) {
        // SQLite turns a NaN into NULL; NULL under the float type reads back as NaN.
        if (std::isnan(value)) return sqlite3_bind_null(stmt, col);
        // Each float fits a double exactly, so the value read back equals the one that was set.
        return sqlite3_bind_double(stmt, col, static_cast<double>(value));
    });
}

std::string PlayerPrefs::GetString(const std::string& key, const std::string& defaultValue) {
    std::lock_guard lock(StoreMutex());
    return Current().Get<std::string>(key, TYPE_STRING, defaultValue, [](sqlite3_stmt* stmt, const std::string&) {
        // The text is fetched before its size, because column_text may convert the value and
        // column_bytes then counts the converted form.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
        int size = sqlite3_column_bytes(stmt, 1);
        return text ? std::string(text, static_cast<size_t>(size)) : std::string();
    });
}

// Unlike GetString, this tells a missing key (nullopt) from a stored empty string.
std::optional<std::string> PlayerPrefs::FindString(const std::string& key) {
    std::lock_guard lock(StoreMutex());
    return Current().Get<std::optional<std::string>>(
        key, TYPE_STRING, std::nullopt, [](sqlite3_stmt* stmt, const std::optional<std::string>&) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
            int size = sqlite3_column_bytes(stmt, 1);
            return std::optional<std::string>(text ? std::string(text, static_cast<size_t>(size)) : std::string());
        });
}

int PlayerPrefs::GetInt(const std::string& key, int defaultValue) {
    std::lock_guard lock(StoreMutex());
    return Current().Get<int>(key, TYPE_INT, defaultValue, [](sqlite3_stmt* stmt, int fallback) {
        if (sqlite3_column_type(stmt, 1) != SQLITE_INTEGER) return fallback;
        sqlite3_int64 v = sqlite3_column_int64(stmt, 1);
        // SetInt cannot write a value outside int's range, but another writer of the file could.
        // 3000000000 yields the fallback here, where a bare cast would give -1294967296.
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return fallback;
        return static_cast<int>(v);
    });
}

PlayerPrefsUsage PlayerPrefs::Usage() {
    std::lock_guard lock(StoreMutex());
    return Current().Usage();
}

float PlayerPrefs::GetFloat(const std::string& key, float defaultValue) {
    std::lock_guard lock(StoreMutex());
    return Current().Get<float>(key, TYPE_FLOAT, defaultValue, [](sqlite3_stmt* stmt, float fallback) {
        switch (sqlite3_column_type(stmt, 1)) {
        // The counterpart of SetFloat's NULL: a NaN that was stored comes back as NaN, not as the
        // caller's default.
        case SQLITE_NULL: return std::numeric_limits<float>::quiet_NaN();
        case SQLITE_FLOAT:
        case SQLITE_INTEGER: return static_cast<float>(sqlite3_column_double(stmt, 1));
        default: return fallback;
        }
    });
}

} // namespace engine
