// The server's error codes (SQLSTATE) the team store tells apart, each named once.
#pragma once

#include <string_view>

namespace q7::team::sqlstate {

// Transient matches this and the deadlock code by their prefix "40", so the batch is answered as
// busy, not refused.
inline constexpr std::string_view kSerializationFailure = "40001";
inline constexpr std::string_view kDeadlockDetected = "40P01";
// Matched whole in Transient, not by its class.
inline constexpr std::string_view kLockNotAvailable = "55P03";
inline constexpr std::string_view kQueryCanceled = "57014";
inline constexpr std::string_view kAdminShutdown = "57P01";
inline constexpr std::string_view kCrashShutdown = "57P02";
inline constexpr std::string_view kCannotConnectNow = "57P03";
// Covered in Transient by the prefix "53".
inline constexpr std::string_view kTooManyConnections = "53300";
// NotAnswered treats this as a lost link, so a durable copy keeps the changes.
inline constexpr std::string_view kReadOnlyTransaction = "25006";
inline constexpr std::string_view kInvalidSchemaName = "3F000";
inline constexpr std::string_view kUndefinedTable = "42P01";
inline constexpr std::string_view kUndefinedFunction = "42883";
// When sending, this clears m_mayWrite, so SendBatch refuses later batches without asking;
// Replicated accepts it as an answer.
inline constexpr std::string_view kInsufficientPrivilege = "42501";
inline constexpr std::string_view kDuplicateObject = "42710";
inline constexpr std::string_view kReservedName = "42939";
inline constexpr std::string_view kInvalidPassword = "28P01";
inline constexpr std::string_view kInvalidAuthorization = "28000";
inline constexpr std::string_view kInvalidCatalogName = "3D000";

}  // namespace q7::team::sqlstate
