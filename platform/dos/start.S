# Start-up code of the .COM programs. DOS has loaded the file at offset 100h with CS, DS,
# ES and SS all at the program's PSP, and given it the memory up to the segment held at
# PSP:2. The link defines veskor_paragraphs_needed: how much of that the program needs,
# counted from the PSP; the build gives the same figure in KB as VESKOR_MEMORY_KB.
#
# Everything from _start to veskor_8086_end runs on any PC, so it is 8086 code only: the
# checks for a 386, for DOS 3.1 and for the memory, and the refusals, which touch nothing
# but the text they write. The compiled code after it needs a 386.
#define STRINGIFIED(x) #x
#define TEXT_OF(x) STRINGIFIED(x)

        .code16
        .section .text.start, "ax"
        .globl _start, veskor_8086_end
_start:
        cld
        # INT 21h AH=30h: AL the major version (0 on DOS 1), AH the minor one in hundredths.
        # Asked first, since even the refusals end differently on DOS 1.
        movw    $0x3000, %ax
        int     $0x21
        xchgb   %al, %ah
        movw    %ax, veskor_dos_version

        # FLAGS bits 12-15 tell the processors apart: always set on an 8086, 8088 or
        # 80186, always clear on an 80286 in real mode, free to change from the 386 on.
        pushf
        popw    %bx                     # BX: the flags as they were
        movw    %bx, %ax
        andw    $0x0FFF, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax                     # AX: after trying to clear bits 12-15
        movw    %bx, %cx
        orw     $0xF000, %cx
        pushw   %cx
        popf
        pushf
        popw    %cx                     # CX: after trying to set them
        pushw   %bx
        popf
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      .Lno_386
        testw   $0xF000, %cx
        jz      .Lno_386

        cmpw    $0x030A, veskor_dos_version  # 3.10, the first with INT 24h's "fail"
        jb      .Lold_dos

        movw    %cs, %ax
        movw    2, %bx
        subw    %ax, %bx
        cmpw    $veskor_paragraphs_needed, %bx
        jb      .Lno_memory
        jmp     veskor_8086_end

.Lno_386:
        movw    $.Lno_386_text, %dx
        jmp     .Lrefuse_1
.Lold_dos:
        movw    $.Lold_dos_text, %dx
.Lrefuse_1:
        movb    $1, %al                 # the exit code of both refusals
        jmp     .Lrefuse
.Lno_memory:
        movw    $.Lno_memory_text, %dx
        movb    $8, %al                 # 8: the DOS code for insufficient memory
.Lrefuse:
        movb    $0x09, %ah              # AH=09h: a "$"-terminated text
        pushw   %ax
        int     $0x21
        popw    %ax
        movb    $0x4C, %ah              # AH=4Ch: end with the exit code in AL
        cmpb    $2, veskor_dos_version + 1
        jae     1f
        int     $0x20                   # DOS 1 has no AH=4Ch and no exit codes
1:
        int     $0x21

veskor_8086_end:
        .code16gcc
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

        .section .rodata.start, "a"
.Lno_386_text:
        .ascii  "VESKOR needs an 80386 or later.\r\n$"
.Lold_dos_text:
        .ascii  "VESKOR needs DOS 3.1 or later.\r\n$"
.Lno_memory_text:
        .ascii  "Not enough memory for VESKOR: it needs ", TEXT_OF(VESKOR_MEMORY_KB)
        .ascii  " KB of free memory.\r\n$"

        # The DOS version, major in the high byte and minor in the low one: set before any
        # compiled code runs, and kept out of the uninitialised data that is cleared.
        .section .data.start, "aw"
        .globl  veskor_dos_version
        .balign 2
veskor_dos_version:
        .word   0

        .section .note.GNU-stack, "", @progbits
