# The interrupt handlers that stay in place for the whole run. They are entered with
# nothing but CS known, so they reach their data through CS.
        .code16
        .section .text.handlers, "ax"

# INT 1Bh (the BIOS's Ctrl-Break) and INT 23h (DOS's Ctrl-C): only note the break; the
# console acts on it at the next key read or screen write.
        .globl  veskor_break_handler
veskor_break_handler:
        movb    $1, %cs:veskor_break_flag
        iret

# INT 24h, a critical disk error: never ask the user, fail the DOS call at once (AL=3)
# and leave 150 + the error number (low byte of DI) for the file layer to pick up.
        .globl  veskor_critical_handler
veskor_critical_handler:
        testb   $0x08, %ah              # bit 3: failing the call is allowed
        jnz     1f
        # DOS turns the failure into an abort of the program, which puts back INT 23h and
        # INT 24h but not the Ctrl-Break vector: put that back now.
        pushw   %ds
        pushw   %ax
        xorw    %ax, %ax
        movw    %ax, %ds
        cli
        movw    %cs:veskor_old_int1b, %ax
        movw    %ax, 0x1B * 4
        movw    %cs:veskor_old_int1b + 2, %ax
        movw    %ax, 0x1B * 4 + 2
        popw    %ax
        popw    %ds
1:
        movw    %di, %ax
        movb    $0, %ah
        addw    $150, %ax
        movw    %ax, %cs:veskor_critical_code
        movb    $3, %al
        iret

        .section .bss.handlers, "aw", @nobits
        .globl  veskor_break_flag, veskor_critical_code, veskor_old_int1b
        .balign 4
veskor_old_int1b:
        .skip   4
veskor_critical_code:
        .skip   2
veskor_break_flag:
        .skip   1

        .section .note.GNU-stack, "", @progbits
