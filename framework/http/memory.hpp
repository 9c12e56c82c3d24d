#pragma once
// Process-wide allocator behaviour for services whose requests may carry
// large values.
namespace framework::http {

// Blocks of 128 KiB and more are mapped on their own and unmapped when freed.
// glibc starts at that bound but raises it to the largest block freed so far
// (up to 32 MiB): after one large request, every large body and its copies
// come from the arena of the thread at hand and stay resident there. Called
// once at start.
void return_large_blocks_when_freed() noexcept;

}  // namespace framework::http
