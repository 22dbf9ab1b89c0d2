! NXLINK for Fortran hosts: interfaces to the library's thirteen exported
! functions, as the C header nxlink.h declares them.
!
! Compile this file with the host (gfortran: gfortran -c nxlink.f90) and USE
! NXLINK. Every function is a subroutine; results come back through the
! arguments. Numbers pass by reference. A text passes as its characters (a
! CHARACTER variable or constant of the C kind, which default CHARACTER is
! with gfortran) followed by its length as a 32-bit integer by value:
!
!     call NXTAPID(name, len(name), tap_type, network, tap_id, status)
!
! Texts carry no terminator; the library blank-pads or cuts an output text to
! the length given. Values are SI units. Status values: NX_DONE,
! NX_NOT_DONE (not found or not done), NX_BUSY (a calculation is in progress
! and nothing was done).
!
! The 32-bit Windows build: there the exports are __stdcall (the called
! function removes its arguments). The !GCC$ ATTRIBUTES STDCALL lines below
! tell gfortran so; a 32-bit Windows gfortran then calls the decorated names
! (_NXCALC@4) that the library's import library binds. Elsewhere gfortran
! ignores the attribute, with a warning that -Wno-attributes silences. Another
! compiler needs its own form of these lines.
module nxlink
    use, intrinsic :: iso_c_binding, only: c_char, c_double, c_float, c_int32_t
    implicit none
    private :: c_char, c_double, c_float, c_int32_t

    integer(c_int32_t), parameter :: NX_DONE = 0, NX_NOT_DONE = 1, NX_BUSY = 2
    ! Tap types: a tap id is 1000 x type + the tap's position in its list.
    integer(c_int32_t), parameter :: NX_BRANCH_INLET = 1, NX_BRANCH_OUTLET = 2, NX_WELL = 3, NX_NODE = 4
    ! The length of the component fraction arrays of NXSET and NXGET.
    integer(c_int32_t), parameter :: NX_COMPONENTS = 50
    ! NXINI's status on entry that takes both texts as they stand.
    integer(c_int32_t), parameter :: NX_TEXTS_AS_GIVEN = 999

    interface
        ! Starts the library once; optional, NXINI calls it.
        subroutine NXFIRSTINI() bind(C, name="NXFIRSTINI")
            !GCC$ ATTRIBUTES STDCALL :: NXFIRSTINI
        end subroutine

        ! "MEMRES" with a value N > 0 keeps one engine running for N calculations; call after NXINI.
        subroutine NXSETPROPS(name, name_len, value, status) bind(C, name="NXSETPROPS")
            import :: c_char, c_float, c_int32_t
            !GCC$ ATTRIBUTES STDCALL :: NXSETPROPS
            character(kind=c_char), intent(in) :: name(*)
            integer(c_int32_t), value, intent(in) :: name_len
            real(c_float), intent(in) :: value
            integer(c_int32_t), intent(inout) :: status
        end subroutine

        ! The engine program; call before NXINI.
        subroutine NXSETENGINEPATH(path, path_len, status) bind(C, name="NXSETENGINEPATH")
            import :: c_char, c_int32_t
            !GCC$ ATTRIBUTES STDCALL :: NXSETENGINEPATH
            character(kind=c_char), intent(in) :: path(*)
            integer(c_int32_t), value, intent(in) :: path_len
            integer(c_int32_t), intent(inout) :: status
        end subroutine

        ! Changes the model path after NXINI.
        subroutine NXSETNETMODEL(path, path_len, status) bind(C, name="NXSETNETMODEL")
            import :: c_char, c_int32_t
            !GCC$ ATTRIBUTES STDCALL :: NXSETNETMODEL
            character(kind=c_char), intent(in) :: path(*)
            integer(c_int32_t), value, intent(in) :: path_len
            integer(c_int32_t), intent(inout) :: status
        end subroutine

        ! The model folder and file; runs a first calculation. A status of
        ! NX_TEXTS_AS_GIVEN on entry takes both texts as they stand (trailing
        ! blanks ignored); any other loses the last character of each. A blank
        ! folder is replaced by the current one, written back into directory.
        subroutine NXINI(directory, directory_len, file, file_len, status) bind(C, name="NXINI")
            import :: c_char, c_int32_t
            !GCC$ ATTRIBUTES STDCALL :: NXINI
            character(kind=c_char), intent(inout) :: directory(*)
            integer(c_int32_t), value, intent(in) :: directory_len
            character(kind=c_char), intent(in) :: file(*)
            integer(c_int32_t), value, intent(in) :: file_len
            integer(c_int32_t), intent(inout) :: status
        end subroutine

        ! One network calculation; returns when it is done.
        subroutine NXCALC(status) bind(C, name="NXCALC")
            import :: c_int32_t
            !GCC$ ATTRIBUTES STDCALL :: NXCALC
            integer(c_int32_t), intent(out) :: status
        end subroutine

        ! Stops the engine and deletes the model backups.
        subroutine NXEND(status) bind(C, name="NXEND")
            import :: c_int32_t
            !GCC$ ATTRIBUTES STDCALL :: NXEND
            integer(c_int32_t), intent(inout) :: status
        end subroutine

        ! The network's id: always 1001.
        subroutine NXNETID(name, name_len, network_id, status) bind(C, name="NXNETID")
            import :: c_char, c_int32_t
            !GCC$ ATTRIBUTES STDCALL :: NXNETID
            character(kind=c_char), intent(in) :: name(*)
            integer(c_int32_t), value, intent(in) :: name_len
            integer(c_int32_t), intent(out) :: network_id
            integer(c_int32_t), intent(inout) :: status
        end subroutine

        ! A tap's id by its name and type; id 0 and status NX_NOT_DONE when there is none.
        subroutine NXTAPID(name, name_len, tap_type, network_id, tap_id, status) bind(C, name="NXTAPID")
            import :: c_char, c_int32_t
            !GCC$ ATTRIBUTES STDCALL :: NXTAPID
            character(kind=c_char), intent(in) :: name(*)
            integer(c_int32_t), value, intent(in) :: name_len
            integer(c_int32_t), intent(in) :: tap_type, network_id
            integer(c_int32_t), intent(out) :: tap_id, status
        end subroutine

        ! A tap's name by its id, or "Not found".
        subroutine NXTAPNAME(name, name_len, tap_type, network_id, tap_id, status) bind(C, name="NXTAPNAME")
            import :: c_char, c_int32_t
            !GCC$ ATTRIBUTES STDCALL :: NXTAPNAME
            character(kind=c_char), intent(out) :: name(*)
            integer(c_int32_t), value, intent(in) :: name_len
            integer(c_int32_t), intent(in) :: tap_type, network_id, tap_id
            integer(c_int32_t), intent(inout) :: status
        end subroutine

        ! A source well's boundary conditions for the next calculation; a 0 is not set.
        subroutine NXSET(tap_id, pressure, temperature, gas_rate, oil_rate, water_rate, gas_density, &
                         oil_density, water_density, unused, co2_by_mass, h2s_by_mass, n2_by_mass, &
                         co2_by_volume, h2s_by_volume, n2_by_volume, mass_rate, mole_fractions, &
                         mass_fractions, status) bind(C, name="NXSET")
            import :: c_double, c_int32_t
            !GCC$ ATTRIBUTES STDCALL :: NXSET
            integer(c_int32_t), intent(in) :: tap_id
            real(c_double), intent(in) :: pressure, temperature       ! Pa, K
            real(c_double), intent(inout) :: gas_rate, oil_rate, water_rate  ! sm3/s
            real(c_double), intent(in) :: gas_density, oil_density, water_density  ! kg/m3
            real(c_double), intent(in) :: unused
            real(c_double), intent(in) :: co2_by_mass, h2s_by_mass, n2_by_mass
            real(c_double), intent(inout) :: co2_by_volume, h2s_by_volume, n2_by_volume
            real(c_double), intent(inout) :: mass_rate                ! kg/s
            real(c_double), intent(in) :: mole_fractions(50)
            real(c_double), intent(inout) :: mass_fractions(50)
            integer(c_int32_t), intent(out) :: status
        end subroutine

        ! The solved state of a tap after a calculation.
        subroutine NXGET(tap_id, pressure, temperature, gas_rate, oil_rate, water_rate, density_a, density_b, &
                         density_c, profile_gas_rate, liquid_rate_a, liquid_rate_b, density_d, density_e, &
                         density_f, property_7, co2_by_mass, h2s_by_mass, n2_by_mass, co2_by_volume, &
                         h2s_by_volume, n2_by_volume, mass_rate, mass_fractions, mole_fractions, status) &
                         bind(C, name="NXGET")
            import :: c_double, c_int32_t
            !GCC$ ATTRIBUTES STDCALL :: NXGET
            integer(c_int32_t), intent(in) :: tap_id
            real(c_double), intent(inout) :: pressure, temperature     ! Pa, K
            real(c_double), intent(inout) :: gas_rate, oil_rate, water_rate  ! sm3/s
            real(c_double), intent(inout) :: density_a, density_b, density_c  ! kg/m3
            real(c_double), intent(inout) :: profile_gas_rate, liquid_rate_a, liquid_rate_b  ! m3/s
            real(c_double), intent(inout) :: density_d, density_e, density_f  ! kg/m3
            real(c_double), intent(inout) :: property_7
            real(c_double), intent(inout) :: co2_by_mass, h2s_by_mass, n2_by_mass
            real(c_double), intent(inout) :: co2_by_volume, h2s_by_volume, n2_by_volume
            real(c_double), intent(inout) :: mass_rate                 ! kg/s
            real(c_double), intent(inout) :: mass_fractions(50), mole_fractions(50)
            integer(c_int32_t), intent(out) :: status
        end subroutine

        ! A branch's compressor power (W) from the last calculation.
        subroutine NXCOMP(branch_name, name_len, power, status) bind(C, name="NXCOMP")
            import :: c_char, c_double, c_int32_t
            !GCC$ ATTRIBUTES STDCALL :: NXCOMP
            character(kind=c_char), intent(in) :: branch_name(*)
            integer(c_int32_t), value, intent(in) :: name_len
            real(c_double), intent(inout) :: power  ! not written while a calculation runs
            integer(c_int32_t), intent(out) :: status
        end subroutine
    end interface
end module nxlink
