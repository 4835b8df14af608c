# HANDTEST.COM's hook of INT 21h, for the failures DOSBox never gives: while armed, the
# commit call (AH=68h) fails with fail_commit_code without reaching DOS, and a close
# (AH=3Eh) goes to DOS, which closes the handle, and then fails with fail_close_code. A
# code of 0 leaves that call alone; everything else goes to DOS.
        .code16
        .section .text.fail_calls, "ax"
        .globl  fail_calls_handler, fail_calls_old_int21, fail_commit_code, fail_close_code
fail_calls_handler:
        cmpb    $0x68, %ah
        jne     1f
        cmpw    $0, %cs:fail_commit_code
        je      3f
        movw    %cs:fail_commit_code, %ax
        jmp     2f
1:
        cmpb    $0x3E, %ah
        jne     3f
        cmpw    $0, %cs:fail_close_code
        je      3f
        pushf
        lcall   *%cs:fail_calls_old_int21
        movw    %cs:fail_close_code, %ax
2:
        pushw   %bp
        movw    %sp, %bp
        orw     $1, 6(%bp)              # the carry flag in the FLAGS that IRET takes back
        popw    %bp
        iret
3:
        ljmp    *%cs:fail_calls_old_int21

        .section .bss.fail_calls, "aw", @nobits
        .balign 4
fail_calls_old_int21:
        .skip   4
fail_commit_code:
        .skip   2
fail_close_code:
        .skip   2

        .section .note.GNU-stack, "", @progbits
