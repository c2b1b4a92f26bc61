// The compression function in x86-64 assembly. A compiler spreads the
// four mixings of a step one after the other and spills state words at
// will; here the sixteen state words have fixed homes (fourteen general
// registers and two stack slots, which the processor forwards as fast as
// registers), the message words are read in place through %rsi, and each
// of a step's six dependent operations is issued for all four mixings
// before the next, so that the processor meets the longest chain in order.
// About 0.9 of the portable form's time per block (the same words, which the
// tests hold it to).
#include "objects/blake2b_compress.h"

#if defined(__x86_64__)

extern "C" void vz_blake2b_compress_x86_64(uint64_t* h, const uint8_t* blocks, size_t count, uint64_t length,
                                           uint64_t final_mask);

// Registers: v0-v3 (row a) %rax %rbx %rcx %rdx; v4-v7 (row b) %rdi %rbp %r8
// %r9; v8-v11 (row c) %r10-%r13; v12 v13 %r14 %r15; v14 v15 at 0(%rsp) and
// 8(%rsp), which only ever take a register or an immediate as the other
// operand. Stack slots 16-40: h, the blocks left, the counter, the final
// block's mask.
asm(R"(
  .pushsection .text
  .p2align 5
  .globl vz_blake2b_compress_x86_64
  .hidden vz_blake2b_compress_x86_64
  .type vz_blake2b_compress_x86_64, @function

  # Half of the mixing function G over four (a, b, c, d) at once, with
  # message words x0-x3 and the rotations r1 then r2.
  .macro vz_b2_half a0, b0, c0, d0, a1, b1, c1, d1, a2, b2, c2, d2, a3, b3, c3, d3, x0, x1, x2, x3, r1, r2
  addq (8*\x0)(%rsi), \a0
  addq (8*\x1)(%rsi), \a1
  addq (8*\x2)(%rsi), \a2
  addq (8*\x3)(%rsi), \a3
  addq \b0, \a0
  addq \b1, \a1
  addq \b2, \a2
  addq \b3, \a3
  xorq \a0, \d0
  xorq \a1, \d1
  xorq \a2, \d2
  xorq \a3, \d3
  rorq $\r1, \d0
  rorq $\r1, \d1
  rorq $\r1, \d2
  rorq $\r1, \d3
  addq \d0, \c0
  addq \d1, \c1
  addq \d2, \c2
  addq \d3, \c3
  xorq \c0, \b0
  xorq \c1, \b1
  xorq \c2, \b2
  xorq \c3, \b3
  rorq $\r2, \b0
  rorq $\r2, \b1
  rorq $\r2, \b2
  rorq $\r2, \b3
  .endm

  # One round: the columns, then the diagonals, s0-s15 being its row of
  # the message order.
  .macro vz_b2_round s0, s1, s2, s3, s4, s5, s6, s7, s8, s9, s10, s11, s12, s13, s14, s15
  vz_b2_half %rax, %rdi, %r10, %r14, %rbx, %rbp, %r11, %r15, %rcx, %r8, %r12, 0(%rsp), %rdx, %r9, %r13, 8(%rsp), \s0, \s2, \s4, \s6, 32, 24
  vz_b2_half %rax, %rdi, %r10, %r14, %rbx, %rbp, %r11, %r15, %rcx, %r8, %r12, 0(%rsp), %rdx, %r9, %r13, 8(%rsp), \s1, \s3, \s5, \s7, 16, 63
  vz_b2_half %rax, %rbp, %r12, 8(%rsp), %rbx, %r8, %r13, %r14, %rcx, %r9, %r10, %r15, %rdx, %rdi, %r11, 0(%rsp), \s8, \s10, \s12, \s14, 32, 24
  vz_b2_half %rax, %rbp, %r12, 8(%rsp), %rbx, %r8, %r13, %r14, %rcx, %r9, %r10, %r15, %rdx, %rdi, %r11, 0(%rsp), \s9, \s11, \s13, \s15, 16, 63
  .endm

vz_blake2b_compress_x86_64:
  .cfi_startproc
  endbr64
  pushq %rbx
  .cfi_adjust_cfa_offset 8
  .cfi_rel_offset %rbx, 0
  pushq %rbp
  .cfi_adjust_cfa_offset 8
  .cfi_rel_offset %rbp, 0
  pushq %r12
  .cfi_adjust_cfa_offset 8
  .cfi_rel_offset %r12, 0
  pushq %r13
  .cfi_adjust_cfa_offset 8
  .cfi_rel_offset %r13, 0
  pushq %r14
  .cfi_adjust_cfa_offset 8
  .cfi_rel_offset %r14, 0
  pushq %r15
  .cfi_adjust_cfa_offset 8
  .cfi_rel_offset %r15, 0
  subq $48, %rsp
  .cfi_adjust_cfa_offset 48
  movq %rdi, 16(%rsp)
  movq %rdx, 24(%rsp)
  movq %rcx, 32(%rsp)
  movq %r8, 40(%rsp)
  testq %rdx, %rdx
  jz 2f
  movq 0(%rdi), %rax
  movq 8(%rdi), %rbx
  movq 16(%rdi), %rcx
  movq 24(%rdi), %rdx
  movq 40(%rdi), %rbp
  movq 48(%rdi), %r8
  movq 56(%rdi), %r9
  movq 32(%rdi), %rdi
1:
  # v8-v15: the initial words, the counter into v12, the mask into v14.
  movabsq $0x1f83d9abfb41bd6b, %r15
  xorq 40(%rsp), %r15
  movq %r15, 0(%rsp)
  movabsq $0x5be0cd19137e2179, %r15
  movq %r15, 8(%rsp)
  movabsq $0x6a09e667f3bcc908, %r10
  movabsq $0xbb67ae8584caa73b, %r11
  movabsq $0x3c6ef372fe94f82b, %r12
  movabsq $0xa54ff53a5f1d36f1, %r13
  movabsq $0x510e527fade682d1, %r14
  xorq 32(%rsp), %r14
  movabsq $0x9b05688c2b3e6c1f, %r15
  vz_b2_round 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
  vz_b2_round 14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3
  vz_b2_round 11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4
  vz_b2_round 7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8
  vz_b2_round 9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13
  vz_b2_round 2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9
  vz_b2_round 12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11
  vz_b2_round 13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10
  vz_b2_round 6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5
  vz_b2_round 10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0
  vz_b2_round 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
  vz_b2_round 14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3
  # h ^= v0-v7 ^ v8-v15, kept in v0-v7 for the next block.
  xorq %r10, %rax
  xorq %r11, %rbx
  xorq %r12, %rcx
  xorq %r13, %rdx
  xorq %r14, %rdi
  xorq %r15, %rbp
  xorq 0(%rsp), %r8
  xorq 8(%rsp), %r9
  movq 16(%rsp), %r10
  xorq 0(%r10), %rax
  xorq 8(%r10), %rbx
  xorq 16(%r10), %rcx
  xorq 24(%r10), %rdx
  xorq 32(%r10), %rdi
  xorq 40(%r10), %rbp
  xorq 48(%r10), %r8
  xorq 56(%r10), %r9
  movq %rax, 0(%r10)
  movq %rbx, 8(%r10)
  movq %rcx, 16(%r10)
  movq %rdx, 24(%r10)
  movq %rdi, 32(%r10)
  movq %rbp, 40(%r10)
  movq %r8, 48(%r10)
  movq %r9, 56(%r10)
  addq $128, %rsi
  addq $128, 32(%rsp)
  decq 24(%rsp)
  jnz 1b
2:
  addq $48, %rsp
  .cfi_adjust_cfa_offset -48
  popq %r15
  .cfi_adjust_cfa_offset -8
  .cfi_restore %r15
  popq %r14
  .cfi_adjust_cfa_offset -8
  .cfi_restore %r14
  popq %r13
  .cfi_adjust_cfa_offset -8
  .cfi_restore %r13
  popq %r12
  .cfi_adjust_cfa_offset -8
  .cfi_restore %r12
  popq %rbp
  .cfi_adjust_cfa_offset -8
  .cfi_restore %rbp
  popq %rbx
  .cfi_adjust_cfa_offset -8
  .cfi_restore %rbx
  ret
  .cfi_endproc
  .size vz_blake2b_compress_x86_64, .-vz_blake2b_compress_x86_64
  .purgem vz_b2_round
  .purgem vz_b2_half
  .popsection
)");

namespace vz_lib::content_hash::blake2b {

void compress_x86_64(Words& h, const uint8_t* blocks, size_t count, uint64_t length, bool last) {
  vz_blake2b_compress_x86_64(h.data(), blocks, count, length, last ? ~uint64_t{0} : 0);
}

}  // namespace vz_lib::content_hash::blake2b

#endif
