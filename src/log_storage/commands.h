// The seven log commands. Each is asynchronous: it waits for LOG_INDEX_LOCK without holding a
// thread, then runs its whole file work as one job on the blocking pool, replying a JSON value or
// one error text. The *_locked functions are that work, for callers that already hold
// LOG_INDEX_LOCK (tests, tools).
//
// app_dir is the shell's application data folder result; its failure becomes "app_data_dir: {}"
// before any lock is taken.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include "common/result.h"
#include "log_storage/log_op.h"
#include "log_storage/records.h"
#include "log_storage/text.h"

namespace zuv::logs {

using Reply = Result<nlohmann::ordered_json>;
// A reply already written as JSON text: a whole log is never built as a document.
using TextReply = Result<std::string>;
using AppDir = Result<std::filesystem::path>;

// ---- The commands ------------------------------------------------------------------------------
// log_list: {active, logs: [LogListEntry…]}.
boost::asio::awaitable<Reply> log_list(AppDir app_dir, boost::asio::thread_pool& pool);
// log_open: the LogFile of `id`, or of the active log when id is none; moves the active mark.
boost::asio::awaitable<TextReply> log_open(AppDir app_dir, boost::asio::thread_pool& pool,
                                           std::optional<std::string> id);
// log_create: the LogFile of the new log, which becomes active.
boost::asio::awaitable<TextReply> log_create(AppDir app_dir, boost::asio::thread_pool& pool,
                                             std::string name, std::string contest_id,
                                             std::optional<std::string> setup_id,
                                             std::optional<std::vector<Qso>> qsos);
// log_update_meta: null.
boost::asio::awaitable<Reply> log_update_meta(AppDir app_dir, boost::asio::thread_pool& pool,
                                              std::string id, std::optional<std::string> name,
                                              std::optional<std::string> contest_id,
                                              std::optional<std::string> setup_id);
// log_op: the number of QSOs after the operation.
boost::asio::awaitable<Reply> log_op(AppDir app_dir, boost::asio::thread_pool& pool,
                                     std::string id, LogOp op);
// log_save: null.
boost::asio::awaitable<Reply> log_save(AppDir app_dir, boost::asio::thread_pool& pool,
                                       std::string id, std::vector<Qso> qsos);
// log_delete: null.
boost::asio::awaitable<Reply> log_delete(AppDir app_dir, boost::asio::thread_pool& pool,
                                         std::string id);

// ---- Their work, with LOG_INDEX_LOCK held by the caller ----------------------------------------
Reply log_list_locked(const std::filesystem::path& app_dir, MillisClock clock = unix_millis_now);
TextReply log_open_locked(const std::filesystem::path& app_dir, const std::optional<std::string>& id,
                          MillisClock clock = unix_millis_now);
TextReply log_create_locked(const std::filesystem::path& app_dir, const std::string& name,
                            const std::string& contest_id, const std::optional<std::string>& setup_id,
                            std::optional<std::vector<Qso>> qsos, MillisClock clock = unix_millis_now);
Reply log_update_meta_locked(const std::filesystem::path& app_dir, const std::string& id,
                             const std::optional<std::string>& name,
                             const std::optional<std::string>& contest_id,
                             const std::optional<std::string>& setup_id,
                             MillisClock clock = unix_millis_now);
Reply log_op_locked(const std::filesystem::path& app_dir, const std::string& id, const LogOp& op,
                    MillisClock clock = unix_millis_now);
Reply log_save_locked(const std::filesystem::path& app_dir, const std::string& id,
                      const std::vector<Qso>& qsos, MillisClock clock = unix_millis_now);
Reply log_delete_locked(const std::filesystem::path& app_dir, const std::string& id,
                        MillisClock clock = unix_millis_now);

}  // namespace zuv::logs
