# Start-up code of the .COM programs. DOS has loaded the file at offset 100h with CS, DS,
# ES and SS all at the program's PSP, and given it the memory up to the segment held at
# PSP:2. The link defines veskor_paragraphs_needed: how much of that the program needs,
# counted from the PSP.
        .code16gcc
        .section .text.start, "ax"
        .globl _start
_start:
        cld
        movw    %cs, %ax
        movw    2, %bx
        subw    %ax, %bx
        cmpw    $veskor_paragraphs_needed, %bx
        jb      .Lno_memory

        # The stack at the top of the 64 KiB segment. The compiled code addresses the stack
        # through all 32 bits of ESP and EBP, so their upper halves must be zero.
        movl    $0xFFFC, %esp
        xorl    %ebp, %ebp

        # DOS leaves whatever was in memory beyond the file: zero the uninitialised data.
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb

        call    DosMain
        movw    $0x4CFF, %ax            # DosMain never returns; end all the same
        int     $0x21

.Lno_memory:
        movb    $0x09, %ah
        movw    $.Lno_memory_text, %dx
        int     $0x21
        movw    $0x4C08, %ax            # 8: the DOS code for insufficient memory
        int     $0x21

        .section .rodata.start, "a"
.Lno_memory_text:
        .ascii  "Not enough memory for VESKOR: it needs 124 KB of free memory.\r\n$"

        .section .note.GNU-stack, "", @progbits
