// Named shared blocks, in place of the system's named memory mappings: the block "<name>" is a file of the
// private runtime folder, published whole, owned by this user, and removed by the last process that closes
// it. Limits: a block's size is fixed by its creator; names are plain file names; one process opens a name
// once; not for several threads at once; a forked child must not free blocks its parent opened.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "KSException.h"

KS_DECLARE_EXCEPTION(ESharedMemError, Exception);

// The mapping rights as the system numbers them.
constexpr uint32_t FileMapCopy = 0x0001;
constexpr uint32_t FileMapWrite = 0x0002;
constexpr uint32_t FileMapRead = 0x0004;
constexpr uint32_t FileMapAllAccess = 0x000F001F;
// The answer for a block that existed already.
constexpr int32_t ErrorAlreadyExists = 183;

// One block this process holds open, oldest first.
struct TMMFHandleList {
  std::unique_ptr<TMMFHandleList> Next;
  void* Address = nullptr;
  int Handle = -1;
  std::string Name;
  std::size_t Size = 0;
  int FolderHandle = -1;
};

// Opens the block, or creates it when it does not exist and Size is above 0; maps Size bytes (the whole
// block when 0) into P and records it. ErrorAlreadyExists when the block existed, else 0 (P stays null when
// it did not exist and Size is 0). ESharedMemError for an invalid name or one this process holds open;
// EOSError when the block cannot be created, is another user's, is shorter than Size or cannot be mapped;
// EInOutError when the runtime folder is refused.
KS_EXPORT int32_t SharedGetMem(void*& P, const std::string& Name, uint32_t Size, uint32_t Access);
// SharedGetMem; a new block mapped with write or copy rights is filled with zero.
KS_EXPORT void* SharedAllocMem(const std::string& Name, uint32_t Size, uint32_t Access);
// An existing block only: true with P set when it existed.
KS_EXPORT bool SharedOpenMem(void*& P, const std::string& Name, uint32_t Access);
KS_EXPORT void* SharedOpenMem(const std::string& Name, uint32_t Access);
// Unmaps and closes the block at P and forgets it; P becomes null. False (P kept) for an address this
// unit did not map.
KS_EXPORT bool SharedFreeMem(void*& P);
KS_EXPORT bool SharedCloseMem(void*& P);
