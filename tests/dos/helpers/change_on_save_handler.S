# The INT 21h handler of CHANGE.COM: before DOS opens a file for writing alone
# (AX=3D01h, which only VESKOR's save does), one byte is appended to that file through
# DOS itself, as another program on a network drive might have done since the load;
# everything else goes straight to DOS.
        .code16
        .section .text.change_on_save, "ax"
        .globl  change_on_save_handler, change_on_save_old_int21
change_on_save_handler:
        cmpw    $0x3D01, %ax
        jne     2f
        pushw   %ax
        pushw   %bx
        pushw   %cx
        pushw   %dx
        pushw   %ds
        movw    $0x3D02, %ax            # the same name, DS:DX, for reading and writing
        pushfw
        lcallw  *%cs:change_on_save_old_int21
        jc      1f
        movw    %ax, %bx
        movw    $0x4202, %ax            # to its end
        xorw    %cx, %cx
        xorw    %dx, %dx
        pushfw
        lcallw  *%cs:change_on_save_old_int21
        movw    %cs, %ax
        movw    %ax, %ds
        movw    $change_on_save_byte, %dx
        movw    $1, %cx
        movw    $0x4000, %ax            # one byte
        pushfw
        lcallw  *%cs:change_on_save_old_int21
        movw    $0x3E00, %ax            # closed: DOS gives the file its new length and time
        pushfw
        lcallw  *%cs:change_on_save_old_int21
1:
        popw    %ds
        popw    %dx
        popw    %cx
        popw    %bx
        popw    %ax
2:
        ljmpw   *%cs:change_on_save_old_int21

change_on_save_byte:
        .byte   'x'

        .section .bss.change_on_save, "aw", @nobits
        .balign 4
change_on_save_old_int21:
        .skip   4

        .section .note.GNU-stack, "", @progbits
