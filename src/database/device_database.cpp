// (stub: the database store)
#include "database/device_database.h"

TDeviceDatabase::TDeviceDatabase(db::IStoreIo& io, std::string directory)
    : io_(io), directory_(std::move(directory)) {}
TDeviceDatabase::~TDeviceDatabase() { Release(); }
void TDeviceDatabase::LoadDatabase(const Notify&) {}
bool TDeviceDatabase::WriteSlot(int) { return false; }
bool TDeviceDatabase::WriteDefaultsSlot() { return false; }
int TDeviceDatabase::FindCodeUO(std::int32_t, int) const { return 0; }
void TDeviceDatabase::Release() {}
std::uint8_t* TDeviceDatabase::Slot(int) { return nullptr; }
const std::uint8_t* TDeviceDatabase::Slot(int) const { return nullptr; }
std::string TDeviceDatabase::FilePath() const { return {}; }
